// Load-time font textures: the glyph outlines of a movie's fonts rendered
// into A8 textures and attached to the faces as texture glyphs. Each glyph
// is measured at the nominal size, identical outlines of one font share
// one image, the rectangles are packed into bins of the texture size, and
// each texture is rasterized and published as an image resource. Runs on
// the loading thread while a movie is bound, before the renderer sees the
// faces; one generator per run.
#ifndef AMBREL_TEXT_FONTTEXTUREGENERATOR_H
#define AMBREL_TEXT_FONTTEXTUREGENERATOR_H

#include "kernel/Array.h"
#include "kernel/HashSet.h"
#include "kernel/Mutex.h"
#include "movie/load/LoaderHooks.h"
#include "render/text/GlyphRasterizer.h"
#include "render/text/RectanglePacker.h"
#include "text/FontFace.h"

namespace Ambrel {
namespace Vyx {

class FontResource;

// Most texels of glyph images (32 MB of A8 before packing) that one
// loader state renders over every binding it serves: movies cannot make
// the player allocate more, and a font that would pass it gets no texture
// glyphs (the glyph cache draws it).
constexpr UInt64 kMaxFontTextureTexels = UInt64(32) << 20;

struct FontPackParams {
  UInt32 NominalSize = 48;  // pixels per 1536 glyph units
  UInt32 PadPixels = 3;     // empty pixels around each glyph image
  UInt32 TextureWidth = 1024, TextureHeight = 1024;
  bool SeparateTextures = false;  // each font packs into textures of its own
  UInt32 GlyphCountLimit = 0;     // 0: every font; else only fonts with at most this many glyphs
};

// One glyph to render. Rect is the glyph's pixel bounds grown by the pad
// until packing, then its integer place in texture TextureIndex, and
// Origin the texture position of the glyph origin.
struct GlyphPackEntry {
  FontFace* Face;  // not counted: the caller's fonts outlive the run
  UInt32 Glyph;
  SInt32 SharedEntry;   // earlier entry with the same outline in the same face, else -1
  SInt32 TextureIndex;  // -1 until placed
  float Rect[4];
  float Origin[2];
};

class FontTextureGenerator {
 public:
  // counter: the binding's running texture id; heap: where the images,
  // resources and texture glyph data go (null: global); texelBudget: the
  // most glyph image texels the run may render.
  FontTextureGenerator(const FontPackParams& params, UInt32* textureIdCounter, Heap* heap,
                       UInt64 texelBudget = kMaxFontTextureTexels);

  void Generate(FontResource* const* fonts, UPInt count);
  // The glyph image texels the last Generate took of the budget.
  UInt64 GetTexels() const { return mTexels; }

  // One side of a texture whose rectangles reach extent on it, limit the
  // largest side: the power of two at or above extent, or limit past half.
  static UInt32 TextureSide(UInt32 extent, UInt32 limit);

 private:
  FontTextureGenerator(const FontTextureGenerator&) = delete;
  FontTextureGenerator& operator=(const FontTextureGenerator&) = delete;

  struct ShapeKey {
    FontFace* Face;
    const Render::ShapeDataBase* Shape;
    UInt32 Entry;
  };
  struct ShapeKeyHash {
    UPInt operator()(const ShapeKey& k) const;
  };

  void CollectGlyphs(FontFace* face);
  UInt32 PackRange(UInt32 first, UInt32 end, UInt32 base);
  void RenderTexture(UInt32 texture);
  void RenderGlyph(const Render::ImagePlane& plane, const GlyphPackEntry& entry);

  FontPackParams mParams;
  UInt32* mpTextureId;
  Heap* mpHeap;
  Render::RectanglePacker mPacker;
  Render::GlyphRasterizer mRasterizer;
  Array<GlyphPackEntry> mEntries;
  UInt64 mTexelBudget;
  UInt64 mTexels = 0;  // image area of the entries that do not share one
  HashSet<ShapeKey, ShapeKeyHash> mShapes;
};

// Renders texture glyphs for fonts whose faces have none yet, within
// texelBudget; answers the texels taken.
UInt64 GenerateFontTextures(const FontPackParams& params, FontResource* const* fonts, UPInt count,
                            UInt32* textureIdCounter, Heap* heap, UInt64 texelBudget = kMaxFontTextureTexels);

// The host's font-texture parameters as loader state 16: with an image
// creator installed (state 11), every frame's fonts get texture glyphs
// while the state's texel budget lasts. Loading threads may call it at
// once; one run at a time takes the budget.
class FontPackState : public FontTextureState {
 public:
  explicit FontPackState(const FontPackParams& params) : mParams(params) {}
  void ProcessFonts(FontResource* const* fonts, UPInt count, State* imageCreator, MessageLog* log,
                    UInt32* packingParameter, Heap* heap, bool threaded) override;
  const FontPackParams& GetParams() const { return mParams; }

 private:
  FontPackParams mParams;
  Mutex mLock;
  UInt64 mTexelsLeft = kMaxFontTextureTexels;  // guarded by mLock
};

// Whether two glyph shapes have the same paths (styles, start points and
// edges, in order); ShapeOutlineHash agrees with it.
bool SameShapeOutline(const Render::ShapeDataBase* a, const Render::ShapeDataBase* b);
UInt32 ShapeOutlineHash(const Render::ShapeDataBase* shape);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTTEXTUREGENERATOR_H
