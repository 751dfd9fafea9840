// Font faces: the text engine's view of one font (codes to glyph indices,
// advances, kerning, glyph boxes and outlines, font-wide metrics and
// style flags). Glyph space has 1024 units per em, the baseline at y = 0
// and y growing downwards; glyph index 0xFFFF (any index whose low 16 bits
// are 0xFFFF) is no glyph and answers the nominal defaults.
// SwfFontFace keeps the outlines of the SWF font tags as shape objects;
// the compacted faces (CompactFont.h) keep a packed byte block. Faces are
// counted atomically and are built on the loading thread, then read by the
// movie and render threads without locks.
// FontFace derives the loader's face base (movie/load/FontResource.h): the
// loader and the binder hold text faces without knowing this library; the
// glyph cache sees it as a Render::GlyphFace.
#ifndef AMBREL_TEXT_FONTFACE_H
#define AMBREL_TEXT_FONTFACE_H

#include "kernel/Array.h"
#include "kernel/HashSet.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "movie/load/FontResource.h"
#include "movie/load/FontTextureInfo.h"
#include "movie/load/SwfShapeData.h"
#include "render/Geometry.h"
#include "render/text/GlyphFace.h"
#include "render/text/GlyphFontList.h"
#include "text/TextureGlyphData.h"

namespace Ambrel {
namespace Vyx {

class GlyphPathWriter;
class ResourceBindTable;

// The face flags word FF_* is the loader's (FontResource.h).
constexpr UInt32 kGlyphUnitsPerEm = 1024;
constexpr UInt32 kNoGlyph = 0xFFFF;

inline bool IsNoGlyph(UInt32 glyph) { return (glyph & 0xFFFF) == kNoGlyph; }

static_assert(UInt32(FF_NativeHinting) == Render::GlyphFace::kFlag_NativeHinting &&
                  UInt32(FF_DeviceFont) == Render::GlyphFace::kFlag_DeviceFont &&
                  UInt32(FF_BaselineSnap) == Render::GlyphFace::kFlag_BaselineSnap &&
                  UInt32(FF_GlyphShapesStripped) == Render::GlyphFace::kFlag_GlyphShapesStripped &&
                  UInt32(FF_HasLayout) == Render::GlyphFace::kFlag_HasLayout,
              "the glyph cache reads the same face flags");

class FontFace : public LoaderFontFace, public Render::GlyphFace {
 public:
  FontFace() {}
  ~FontFace() override {}

  // The name, NUL-terminated UTF-8 as read, or null when none was given.
  const char* GetName() const override = 0;
  // The glyph of code, -1 when the code has none.
  SInt32 GetGlyphIndex(UInt16 code) const override = 0;
  virtual float GetAdvance(UInt32 glyph) const = 0;
  // The adjustment of the pair (first, second), 0 when it is not listed.
  virtual float GetKerningAdjustment(UInt16 first, UInt16 second) const = 0;
  float GetGlyphWidth(UInt32 glyph) const override = 0;
  virtual float GetGlyphHeight(UInt32 glyph) const = 0;
  // Fills *boundsOut {x1, y1, x2, y2} and answers it.
  Render::RectF* GetGlyphBounds(UInt32 glyph, Render::RectF* boundsOut) const override = 0;
  bool IsHintedVectorGlyph(UInt32 glyph, UInt32 pixelSize) const override {
    (void)glyph, (void)pixelSize;
    return false;
  }
  bool IsHintedRasterGlyph(UInt32 glyph, UInt32 pixelSize) const override {
    (void)glyph, (void)pixelSize;
    return false;
  }
  // Pre-rendered glyph images: the glyph's entry (no reference) or null;
  // the face's data (no reference) or null; SetTextureGlyphData takes a
  // reference where the face keeps texture glyphs (the base drops it).
  const TextureGlyph* GetTextureGlyph(UInt32 glyph) const override {
    (void)glyph;
    return nullptr;
  }
  virtual TextureGlyphData* GetTextureGlyphData() const { return nullptr; }
  virtual void SetTextureGlyphData(TextureGlyphData* data) { (void)data; }
  // A first tag gives the face data (Exported 1, one empty slot per glyph,
  // the tag's sizes) through SetTextureGlyphData; its texture is filed
  // under the tag's id and each listed glyph copied into its slot.
  bool AddTextureGlyphs(const FontTextureInfo& info, const FontTextureFont& font, const ResourceHandle& texture,
                        Heap* heap) override;
  // A ForwardingFontFace over this face bound to binding.
  LoaderFontFace* CreateForwardingFace(ResourceBindTable* binding, Heap* heap) override;
  // The glyph height the texture images were made for, 0 without them.
  float GetTextureGlyphHeight() const override { return 0; }
  // The glyph's outline as a shape object (no reference for the caller),
  // or null when the face keeps none.
  SwfShapeData* GetGlyphShape(UInt32 glyph) const override = 0;
  // Writes the glyph's outline as glyph path records through out (whose
  // multiplier scales the coordinates) and answers true; false leaves out
  // as it was or empty. fittedSize 0: no pixel fitting.
  virtual bool GetGlyphPath(UInt32 glyph, UInt32 fittedSize, GlyphPathWriter* out) const {
    (void)glyph, (void)fittedSize, (void)out;
    return false;
  }
  // Faces with FF_NativeHinting may keep images of their own.
  bool GetGlyphRaster(UInt32 glyph, UInt32 pixelSize, Render::GlyphRaster* out) const override {
    (void)glyph, (void)pixelSize, (void)out;
    return false;
  }
  // From GetGlyphPath (fitted, or when the face keeps no shape) or
  // GetGlyphShape, styled by BuildFauxGlyphPath (GlyphShape.cpp).
  Render::ShapeDataBase* CreateGlyphOutline(const Render::GlyphOutlineRequest& request, Render::RectF* boundsOut,
                                            UInt32* emSizeOut) const final;
  UInt32 GetFaceFlags() const final { return Flags; }
  float GetFaceDescent() const final { return Descent; }
  void GetHintingHeights(SInt32* lowerOut, SInt32* upperOut) const final {
    *lowerOut = LowerCaseTop;
    *upperOut = UpperCaseTop;
  }
  void SetHintingHeights(SInt32 lower, SInt32 upper) final {
    LowerCaseTop = SInt16(lower);
    UpperCaseTop = SInt16(upper);
  }
  Render::GlyphFace* GetGlyphFace() final { return this; }
  Render::FontCacheLink* GetCacheLink() final { return &CacheLink; }
  // The code of glyph, -1 when none.
  virtual SInt32 GetGlyphCode(UInt32 glyph) const {
    (void)glyph;
    return -1;
  }
  UInt32 GetGlyphCount() const override { return 0; }
  bool HasGlyphShapes() const override { return GetGlyphCount() != 0 && !(Flags & FF_GlyphShapesStripped); }
  // Whether the face can show characters.
  virtual bool HasGlyphs() const { return true; }
  // The text of the face's code ranges ("0x41-0x43, 0x61-0x61").
  virtual void GetCharRanges(String* textOut) const { textOut->Clear(); }
  float GetNominalGlyphWidth() const override { return 512.0f; }
  float GetNominalGlyphHeight() const override { return 1024.0f; }

  float Ascent = 0;
  float Descent = 0;  // positive below the baseline
  float Leading = 0;
  // Heights of lower-case letters and capitals for auto-hinting, written
  // once by the glyph cache: 0 not measured yet, -1 no hinting letters.
  SInt16 LowerCaseTop = 0;
  SInt16 UpperCaseTop = 0;
  // The glyph caches' link; destroying the face detaches it, whatever the
  // thread.
  Render::FontCacheLink CacheLink;
};

// The code-range text of codes (in the face's own order): runs of
// consecutive codes become ranges, sorted by first code and merged where
// they touch; at most five are written, the last open one always in the
// two-value form, and " (truncated)" follows when more remain.
void FormatCharRanges(const UInt16* codes, UPInt count, String* textOut);

// One glyph's layout: the advance and the box in glyph units times 20,
// truncated toward zero (all zero for a glyph without extent).
struct GlyphLayout {
  float Advance = 0;
  SInt16 X1 = 0;
  SInt16 Y1 = 0;
  UInt16 Width = 0;
  UInt16 Height = 0;
};

struct KerningPairKey {
  UInt16 Code1;
  UInt16 Code2;
  bool operator==(const KerningPairKey& o) const { return Code1 == o.Code1 && Code2 == o.Code2; }
};

// Glyphs of the SWF font tags: one shape object per glyph index (an entry
// may be null), a code table, an optional layout per glyph and kerning
// pairs. The tag readers fill the fields on the loading thread; the face
// is read-only once published. Every table lives in the heap that holds
// the face.
class SwfFontFace : public FontFace {
 public:
  SwfFontFace() {}
  // A face for a font known only by name (null: the nameless empty font);
  // Flags = flags | FF_HasLayout. The name is copied in the face's heap.
  SwfFontFace(const char* name, UInt32 flags);
  ~SwfFontFace() override;

  const char* GetName() const override { return Name; }
  SInt32 GetGlyphIndex(UInt16 code) const override;
  float GetAdvance(UInt32 glyph) const override;
  float GetKerningAdjustment(UInt16 first, UInt16 second) const override;
  float GetGlyphWidth(UInt32 glyph) const override;
  float GetGlyphHeight(UInt32 glyph) const override;
  Render::RectF* GetGlyphBounds(UInt32 glyph, Render::RectF* boundsOut) const override;
  SwfShapeData* GetGlyphShape(UInt32 glyph) const override;
  SInt32 GetGlyphCode(UInt32 glyph) const override;
  UInt32 GetGlyphCount() const override { return UInt32(GlyphShapes.GetSize()); }
  bool IsSwfFontFace() const override { return true; }
  bool HasGlyphs() const override { return !CodeTable.IsEmpty(); }
  void GetCharRanges(String* textOut) const override;
  const TextureGlyph* GetTextureGlyph(UInt32 glyph) const override;
  TextureGlyphData* GetTextureGlyphData() const override { return TextureData.Get(); }
  void SetTextureGlyphData(TextureGlyphData* data) override { TextureData = data; }
  // Texels per em of the texture glyphs: the em's 1024 of the nominal
  // size's 1536 glyph units; 0 without texture glyphs.
  float GetTextureGlyphHeight() const override;

  // Replaces Name by a copy of name (null clears it); false when out of
  // memory (no name is then kept).
  bool SetName(const char* name);

  typedef Hash<UInt16, UInt16, IdentityHash<UInt16>, DefaultEqual<UInt16>, ArrayHeapLocal> CodeMap;
  typedef Hash<KerningPairKey, float, FixedSizeHash<KerningPairKey>, DefaultEqual<KerningPairKey>,
               ArrayHeapLocal>
      KerningMap;

  // NUL-terminated, owned, in the face's heap; null until a tag names it.
  char* Name = nullptr;
  ArrayLH<Ptr<SwfShapeData>> GlyphShapes;
  // Code to glyph index. Entries are added, never replaced: of a code
  // listed twice the later glyph is found.
  CodeMap CodeTable;
  // Empty, or one entry per glyph when the font has layout.
  ArrayLH<GlyphLayout> Layout;
  KerningMap KerningTable;
  Ptr<TextureGlyphData> TextureData;  // null without texture glyphs
};

// A face that answers every query from its target, for a movie binding
// that gives the target's texture glyphs images of its own; it holds a
// reference to the target. The texture glyphs are its own copy.
class ForwardingFontFace : public FontFace {
 public:
  // Copies the target's metrics, flags and hinting heights.
  explicit ForwardingFontFace(FontFace* target);
  ~ForwardingFontFace() override {}
  // Copies the target's texture glyphs (none: nothing to do) and gives each
  // unbound glyph the image resource at its index in binding; a glyph whose
  // index names no image stays unbound. false when out of memory.
  bool BindTextureGlyphs(ResourceBindTable* binding);

  FontFace* GetTarget() const { return mpTarget.Get(); }
  // Only glyphs with an image: a glyph the movie's textures leave out, or
  // whose texture did not load, is drawn from its outline.
  const TextureGlyph* GetTextureGlyph(UInt32 glyph) const override {
    return mpTextureData && glyph < mpTextureData->GetGlyphCount() && mpTextureData->Glyphs[glyph].Image
               ? &mpTextureData->Glyphs[glyph]
               : nullptr;
  }
  TextureGlyphData* GetTextureGlyphData() const override { return mpTextureData.Get(); }
  // A forwarding face is a binding's already.
  LoaderFontFace* CreateForwardingFace(ResourceBindTable* binding, Heap* heap) override {
    (void)binding, (void)heap;
    return nullptr;
  }
  bool SupportsStyle(UInt32 styleFlags) const override { return mpTarget->SupportsStyle(styleFlags); }

  const char* GetName() const override { return mpTarget->GetName(); }
  SInt32 GetGlyphIndex(UInt16 code) const override { return mpTarget->GetGlyphIndex(code); }
  float GetAdvance(UInt32 glyph) const override { return mpTarget->GetAdvance(glyph); }
  float GetKerningAdjustment(UInt16 first, UInt16 second) const override {
    return mpTarget->GetKerningAdjustment(first, second);
  }
  float GetGlyphWidth(UInt32 glyph) const override { return mpTarget->GetGlyphWidth(glyph); }
  float GetGlyphHeight(UInt32 glyph) const override { return mpTarget->GetGlyphHeight(glyph); }
  Render::RectF* GetGlyphBounds(UInt32 glyph, Render::RectF* boundsOut) const override {
    return mpTarget->GetGlyphBounds(glyph, boundsOut);
  }
  bool IsHintedVectorGlyph(UInt32 glyph, UInt32 pixelSize) const override {
    return mpTarget->IsHintedVectorGlyph(glyph, pixelSize);
  }
  bool IsHintedRasterGlyph(UInt32 glyph, UInt32 pixelSize) const override {
    return mpTarget->IsHintedRasterGlyph(glyph, pixelSize);
  }
  float GetTextureGlyphHeight() const override { return mpTarget->GetTextureGlyphHeight(); }
  SwfShapeData* GetGlyphShape(UInt32 glyph) const override { return mpTarget->GetGlyphShape(glyph); }
  bool GetGlyphPath(UInt32 glyph, UInt32 fittedSize, GlyphPathWriter* out) const override {
    return mpTarget->GetGlyphPath(glyph, fittedSize, out);
  }
  bool GetGlyphRaster(UInt32 glyph, UInt32 pixelSize, Render::GlyphRaster* out) const override {
    return mpTarget->GetGlyphRaster(glyph, pixelSize, out);
  }
  SInt32 GetGlyphCode(UInt32 glyph) const override { return mpTarget->GetGlyphCode(glyph); }
  UInt32 GetGlyphCount() const override { return mpTarget->GetGlyphCount(); }
  bool HasGlyphs() const override { return mpTarget->HasGlyphs(); }
  void GetCharRanges(String* textOut) const override { mpTarget->GetCharRanges(textOut); }
  float GetNominalGlyphWidth() const override { return mpTarget->GetNominalGlyphWidth(); }
  float GetNominalGlyphHeight() const override { return mpTarget->GetNominalGlyphHeight(); }

 private:
  Ptr<FontFace> mpTarget;
  Ptr<TextureGlyphData> mpTextureData;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTFACE_H
