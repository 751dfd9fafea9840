// What the glyph cache asks of a font face: glyph indices and boxes, the
// face's own outlines, outlines rebuilt for faux styles or fitted to a
// pixel size, native raster images and the auto-hinting heights. The text
// library's faces implement it (its FontFace); the render thread calls it
// while a text layout holds the face. Glyph space: 1024 units per em, y
// down. GlyphRaster is the image a face may hand back: a plain count, one
// thread (the render thread's).
#ifndef AMBREL_RENDER_TEXT_GLYPHFACE_H
#define AMBREL_RENDER_TEXT_GLYPHFACE_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "render/Image.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Render {

class FontCacheLink;
class ImageBase;
class ShapeDataBase;

// One glyph image a font carries pre-rendered in a texture image.
struct TextureGlyph {
  Ptr<ImageBase> Image;              // null until bound
  float UvBounds[4] = {0, 0, 0, 0};  // left, top, right, bottom in the texture
  float UvOrigin[2] = {0, 0};        // the glyph origin in the texture
  SInt32 ImageIndex = -1;            // binding index of an unbound image; -1 when bound or not needed
};

// An 8-bit coverage image of one glyph: Width * Height bytes, rows of
// Width bytes. (OriginX, OriginY) is the glyph origin inside the image, in
// pixels; PixelSize the size it was made for.
class GlyphRaster : public LocalRefCountBase {
 public:
  GlyphRaster() {}
  // Makes a zeroed width x height image; false (empty image) when out of
  // memory or past kMaxPixels.
  bool Resize(UInt32 width, UInt32 height);
  const UInt8* GetPixels() const { return Pixels.GetDataPtr(); }
  UInt8* GetPixels() { return Pixels.GetDataPtr(); }

  static constexpr UInt32 kMaxPixels = 1u << 24;
  ArrayLH<UInt8> Pixels;
  UInt32 Width = 0, Height = 0;
  float OriginX = 0, OriginY = 0;
  UInt32 PixelSize = 0;
};

// Which outline CreateGlyphOutline builds. The ratios are the cache's
// parameters of the same names.
struct GlyphOutlineRequest {
  UInt32 Glyph = 0;
  UInt32 FittedSize = 0;  // pixels; 0: the plain outline
  bool Bold = false;
  bool Italic = false;
  UInt32 OutlineSteps = 0;
  float ItalicShearAngle = 0.25f;   // radians
  float BoldWidthRatio = 0.045f;    // of the em, whole widening
  float OutlineWidthRatio = 0.01f;  // of the em per step
};

class GlyphFace {
 public:
  // The face flags word (FF_* of the loader: 0x1 italic, 0x2 bold,
  // 0x20 native hinting).
  static constexpr UInt32 kFlag_NativeHinting = 0x20;
  // Read by the text mesh provider.
  static constexpr UInt32 kFlag_DeviceFont = 0x10;
  static constexpr UInt32 kFlag_BaselineSnap = 0x80;  // pen positions snap to whole pixels
  static constexpr UInt32 kFlag_GlyphShapesStripped = 0x1000;
  static constexpr UInt32 kFlag_HasLayout = 0x2000;
  static constexpr UInt32 kFlag_ShadedTextureGlyphs = 0x10000;  // texture glyphs take the shaded fill

  virtual ~GlyphFace() {}
  // NUL-terminated UTF-8, or null.
  virtual const char* GetName() const = 0;
  // The glyph of code, -1 when none.
  virtual SInt32 GetGlyphIndex(UInt16 code) const = 0;
  // Fills *boundsOut {x1, y1, x2, y2} (glyph space) and answers it.
  virtual RectF* GetGlyphBounds(UInt32 glyph, RectF* boundsOut) const = 0;
  virtual float GetNominalGlyphWidth() const = 0;
  virtual float GetNominalGlyphHeight() const = 0;
  // Asked only of faces with kFlag_NativeHinting.
  virtual bool IsHintedVectorGlyph(UInt32 glyph, UInt32 pixelSize) const = 0;
  virtual bool IsHintedRasterGlyph(UInt32 glyph, UInt32 pixelSize) const = 0;
  // Fills *out with the face's own image of glyph at pixelSize; false
  // when it has none (out is then left empty).
  virtual bool GetGlyphRaster(UInt32 glyph, UInt32 pixelSize, GlyphRaster* out) const = 0;
  // The face's own outline of glyph (no reference; lives as the face), or
  // null when the face keeps outlines only as records.
  virtual ShapeDataBase* GetGlyphShape(UInt32 glyph) const = 0;
  // A new outline (one reference for the caller) of request's glyph:
  // fitted to request.FittedSize by the face when it is not 0, widened,
  // sheared or ringed for the faux styles; one layer (the source's first)
  // in glyph space. *boundsOut gets its bounds (the face's box, else the
  // outline's own), *emSizeOut the em of a fitted outline or 0. Null only
  // when out of memory; a glyph without outline gives an empty shape.
  virtual ShapeDataBase* CreateGlyphOutline(const GlyphOutlineRequest& request, RectF* boundsOut,
                                            UInt32* emSizeOut) const = 0;
  virtual UInt32 GetFaceFlags() const = 0;
  // Positive below the baseline, glyph space.
  virtual float GetFaceDescent() const = 0;
  // Heights above the baseline (glyph space) of lower-case letters and
  // capitals for auto-hinting: 0 not measured yet, -1 none. The glyph cache
  // measures a face once, on the render thread, and stores them.
  virtual void GetHintingHeights(SInt32* lowerOut, SInt32* upperOut) const = 0;
  virtual void SetHintingHeights(SInt32 lower, SInt32 upper) = 0;

  // What the text mesh provider reads besides; the defaults answer a face
  // without them.
  virtual float GetGlyphWidth(UInt32 glyph) const {
    (void)glyph;
    return 0;
  }
  // The glyph's pre-rendered image (no reference), or null.
  virtual const TextureGlyph* GetTextureGlyph(UInt32 glyph) const {
    (void)glyph;
    return nullptr;
  }
  // The glyph height the texture images were made for, 0 without them.
  virtual float GetTextureGlyphHeight() const { return 0; }
  // The link the glyph cache keys the face's glyphs by, or null when the
  // face cannot be cached.
  virtual FontCacheLink* GetCacheLink() { return nullptr; }
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHFACE_H
