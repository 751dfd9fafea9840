// What the render thread reads of a font face: the flags word, glyph
// boxes and widths, outlines and the pre-rendered texture glyphs. The text
// library's faces derive from it (through the loader's face base), so a
// face named by a TextLayout's Font record is a GlyphFace. Glyph space has
// 1024 units per em, y down. Faces are counted atomically, built on the
// loading thread and read-only once published: any thread may read them.
#ifndef AMBREL_RENDER_GLYPHFACE_H
#define AMBREL_RENDER_GLYPHFACE_H

#include "kernel/RefCount.h"
#include "render/Image.h"
#include "render/Types.h"

namespace Ambrel {
namespace Render {

class ShapeDataBase;

// Bits of the face flags word that the renderer reads (the loader's
// FF_* values; FontResource.h checks that they agree).
constexpr UInt32 kGlyphFace_DeviceFont = 0x10;
constexpr UInt32 kGlyphFace_BaselineSnap = 0x80;  // pen positions snap to whole pixels
constexpr UInt32 kGlyphFace_GlyphShapesStripped = 0x1000;
constexpr UInt32 kGlyphFace_HasLayout = 0x2000;
constexpr UInt32 kGlyphFace_ShadedTextureGlyphs = 0x10000;  // texture glyphs take the shaded fill

// One glyph image pre-rendered into a texture image.
struct TextureGlyph {
  Ptr<ImageBase> Image;              // null until bound
  float UvBounds[4] = {0, 0, 0, 0};  // left, top, right, bottom in the texture
  float UvOrigin[2] = {0, 0};        // the glyph origin in the texture
  SInt32 ImageIndex = -1;            // binding index of an unbound image; -1 when bound or not needed
};

class GlyphFace : public RefCounted {
 public:
  explicit GlyphFace(UInt32 flags = 0) : Flags(flags) {}
  ~GlyphFace() override {}

  // The defaults answer a face without glyphs.
  virtual float GetGlyphWidth(UInt32 glyph) const {
    (void)glyph;
    return 0;
  }
  // Fills *boundsOut {x1, y1, x2, y2} in glyph units and answers it.
  virtual RectF* GetGlyphBounds(UInt32 glyph, RectF* boundsOut) const {
    (void)glyph;
    *boundsOut = RectF();
    return boundsOut;
  }
  // The glyph's outline (no reference for the caller), or null.
  virtual ShapeDataBase* GetGlyphShape(UInt32 glyph) const {
    (void)glyph;
    return nullptr;
  }
  // The glyph's pre-rendered image (no reference), or null.
  virtual const TextureGlyph* GetTextureGlyph(UInt32 glyph) const {
    (void)glyph;
    return nullptr;
  }
  // The glyph height the texture images were made for, 0 without them.
  virtual float GetTextureGlyphHeight() const { return 0; }
  virtual float GetNominalGlyphWidth() const { return 512.0f; }
  virtual float GetNominalGlyphHeight() const { return 1024.0f; }

  UInt32 Flags;  // the face flags word (kGlyphFace_* among its bits)
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GLYPHFACE_H
