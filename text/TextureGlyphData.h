// Texture glyphs: glyph images pre-rendered into textures, which a font
// may carry (from the movie's font-texture tag, or made at load time by the
// font texture generator). One TextureGlyphData per face, indexed by glyph;
// texture images are named by id through resource handles, and an entry
// whose image is still unbound names it by its index in the movie's
// binding until a ForwardingFontFace binds it. Built on the loading
// thread; read-only once its face is published. Its tables live in the
// heap that holds it.
#ifndef AMBREL_TEXT_TEXTUREGLYPHDATA_H
#define AMBREL_TEXT_TEXTUREGLYPHDATA_H

#include "kernel/Array.h"
#include "kernel/HashSet.h"
#include "kernel/RefCount.h"
#include "movie/load/MovieData.h"
#include "render/Image.h"
#include "render/text/GlyphFace.h"

namespace Ambrel {
namespace Vyx {

// Glyph indices are 16-bit, 0xFFFF being no glyph.
constexpr UInt32 kMaxTextureGlyphs = 0xFFFF;

using Render::TextureGlyph;

class TextureGlyphData : public RefCounted {
 public:
  TextureGlyphData() {}
  ~TextureGlyphData() override {}

  // Takes the sizes, Exported, every glyph (image references taken) and
  // every texture of source; false when out of memory.
  bool CopyFrom(const TextureGlyphData& source);
  // Stores a copy of glyph at index, growing Glyphs with empty entries as
  // needed; false for an index from kMaxTextureGlyphs up (nothing stored)
  // or when out of memory.
  bool AddTextureGlyph(UInt32 index, const TextureGlyph& glyph);
  // Files handle under id, replacing (and releasing) an earlier one; false
  // when out of memory.
  bool AddTexture(UInt32 id, const ResourceHandle& handle);
  bool AddTexture(UInt32 id, ResourceBase* resource) { return AddTexture(id, ResourceHandle(resource)); }
  // The entry of index, or the shared empty glyph past the end.
  const TextureGlyph& GetTextureGlyph(UInt32 index) const;
  // The texture filed under id, or null.
  const ResourceHandle* GetTexture(UInt32 id) const { return Textures.Get(id); }
  UInt32 GetGlyphCount() const { return UInt32(Glyphs.GetSize()); }

  UInt32 NominalGlyphSize = 48;  // pixels
  UInt32 PadPixels = 3;
  UInt32 TextureWidth = 1024;
  UInt32 TextureHeight = 1024;
  ArrayLH<TextureGlyph> Glyphs;
  Hash<UInt32, ResourceHandle, FixedSizeHash<UInt32>, DefaultEqual<UInt32>, ArrayHeapLocal> Textures;
  UInt8 Exported = 0;  // 1: from the movie's font-texture tag; 0: made at load time
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTUREGLYPHDATA_H
