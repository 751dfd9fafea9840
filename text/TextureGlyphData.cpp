/*
 * Fills and reads a face's texture glyphs, an array indexed by glyph beside a hash of textures by
 * id. Writers report failure in their result, while reads past the end fall back on one shared
 * empty entry.
 */
#include "text/TextureGlyphData.h"

namespace Ambrel {
namespace Vyx {

bool TextureGlyphData::CopyFrom(const TextureGlyphData& source) {
  NominalGlyphSize = source.NominalGlyphSize;
  PadPixels = source.PadPixels;
  TextureWidth = source.TextureWidth;
  TextureHeight = source.TextureHeight;
  Exported = source.Exported;
  if (!Glyphs.Resize(source.Glyphs.GetSize())) return false;
  for (UPInt i = 0; i < Glyphs.GetSize(); ++i) Glyphs[i] = source.Glyphs[i];
  bool ok = true;
  // Set stands before ok in the test, so one failure doesn't keep the later textures from being
  // filed.
  source.Textures.GetSet().ForEach([&](const HashNode<UInt32, ResourceHandle>& node) { ok = Textures.Set(node.First, node.Second) && ok; });
  return ok;
}

bool TextureGlyphData::AddTextureGlyph(UInt32 index, const TextureGlyph& glyph) {
  // Indices come from the movie's font-texture tag; faces have 16-bit ones.
  if (index >= kMaxTextureGlyphs) return false;
  // Index 9 on an empty array makes ten entries, with 0 to 8 left empty.
  if (index >= Glyphs.GetSize() && !Glyphs.Resize(UPInt(index) + 1)) return false;
  Glyphs[index] = glyph;
  return true;
}

bool TextureGlyphData::AddTexture(UInt32 id, const ResourceHandle& handle) { return Textures.Set(id, handle); }

const TextureGlyph& TextureGlyphData::GetTextureGlyph(UInt32 index) const {
  static const TextureGlyph sEmpty;
  return index < Glyphs.GetSize() ? Glyphs[index] : sEmpty;
}

}  // namespace Vyx
}  // namespace Ambrel
