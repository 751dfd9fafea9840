// Vector glyphs: the outline the glyph cache settles on for one glyph of
// one face at one pixel size. GlyphRunInfo is what the cache reports of
// the current glyph to the text mesh provider (and reads back when it
// rasterizes it). VectorGlyphShape is a cached outline that differs from
// the face's own (faux bold, italic, outline rings, pixel-fitted): the
// cache's table holds one reference to each and its list orders them by
// use; the mesh cache keys their meshes through KeySet. Records are
// counted atomically but used on the render thread only.
#ifndef AMBREL_RENDER_TEXT_VECTORGLYPHSHAPE_H
#define AMBREL_RENDER_TEXT_VECTORGLYPHSHAPE_H

#include "render/MeshKey.h"
#include "render/ShapeData.h"
#include "render/text/GlyphFace.h"

namespace Ambrel {
namespace Render {

class GlyphCache;
class GlyphFontHandle;

// The current glyph of a text run. The caller sets Face, FontHandle and
// DeviceScale; GlyphCache::GetVectorGlyph fills the rest. Shape and
// Raster are not counted: they live while the face, or the record
// GetVectorGlyph returned, does.
struct GlyphRunInfo {
  GlyphFace* pFace = nullptr;
  GlyphFontHandle* pFontHandle = nullptr;
  float DeviceScale = 1.0f;  // the text's scale to device pixels
  float NominalWidth = 512.0f;
  float NominalHeight = 1024.0f;     // glyph space units per em
  UInt32 FittedSize = 0;             // pixels; 0 none
  UInt32 NativeSize = 0;             // pixels; 0 none
  ShapeDataBase* pShape = nullptr;   // null: no outline
  GlyphRaster* pRaster = nullptr;    // the face's own image, or null
  RectF Bounds = RectF(0, 0, 0, 0);  // glyph space, y down
  UInt32 EmSize = 0;                 // the shape's em when it replaces NominalHeight, else 0
};

// Table key: the font handle's address stands for the face.
struct VectorGlyphKey {
  GlyphFontHandle* pFontHandle = nullptr;
  UInt16 GlyphIndex = 0;
  UInt8 FittedSize = 0;
  UInt8 NativeSize = 0;
  UInt16 Style = 0;  // kStyle_* bits
  UInt16 OutlineSteps = 0;

  enum : UInt16 { kStyle_Italic = 0x1, kStyle_Bold = 0x2 };
  bool operator==(const VectorGlyphKey& o) const {
    return pFontHandle == o.pFontHandle && GlyphIndex == o.GlyphIndex && FittedSize == o.FittedSize &&
           NativeSize == o.NativeSize && Style == o.Style && OutlineSteps == o.OutlineSteps;
  }
  UPInt Hash() const {
    const UPInt f = UPInt(reinterpret_cast<uintptr_t>(pFontHandle));
    return f ^ GlyphIndex ^ (f >> 6) ^ FittedSize ^ NativeSize ^ Style ^ OutlineSteps;
  }
};

class VectorGlyphShape : public RefCounted {
 public:
  VectorGlyphShape(GlyphCache* owner, const VectorGlyphKey& key) : Key(key), pOwner(owner) {}
  ~VectorGlyphShape() override { KeySet.Release(); }

  // Whether the mesh cache holds meshes made from this record.
  bool HasCachedMeshes() const { return KeySet.pKeySet && KeySet.pKeySet->GetKeyCount() != 0; }

  MeshCacheKeySetHandle KeySet;
  // The cache's list, most recently used first.
  VectorGlyphShape* pNext = nullptr;
  VectorGlyphShape* pPrev = nullptr;
  VectorGlyphKey Key;
  Ptr<ShapeDataBase> pShape;  // always set once the record is filled
  Ptr<GlyphRaster> pRaster;   // with a native size only
  RectF Bounds = RectF(0, 0, 0, 0);
  UInt32 EmSize = 0;
  GlyphCache* pOwner;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_VECTORGLYPHSHAPE_H
