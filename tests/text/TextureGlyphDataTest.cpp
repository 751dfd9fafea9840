// Texture glyph data: growing, the shared empty glyph, texture handles,
// copying, and the forwarding face that binds a movie's images to its own
// copy of the target's glyphs.
#include "text/TextureGlyphData.h"

#include "movie/load/ImageResource.h"
#include "movie/load/ResourceLib.h"
#include "text/CompactFont.h"
#include "text/FontFace.h"
#include "text/FontProviderKey.h"

#include <gtest/gtest.h>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

Ptr<Render::RawImage> MakeImage() {
  return Ptr<Render::RawImage>::Adopt(
      Render::RawImage::Create(Render::ImageFormat::R8G8B8A8, 1, Render::SizeU(4, 4), 0));
}

TEST(TextureGlyphData, GrowsWithEmptyEntriesAndAnswersTheSharedEmptyGlyphPastTheEnd) {
  Ptr<TextureGlyphData> data = Ptr<TextureGlyphData>::Adopt(new TextureGlyphData);
  EXPECT_EQ(data->NominalGlyphSize, 48u);
  EXPECT_EQ(data->PadPixels, 3u);
  EXPECT_EQ(data->TextureWidth, 1024u);
  Ptr<Render::RawImage> image = MakeImage();
  ASSERT_TRUE(image);
  TextureGlyph glyph;
  glyph.Image = image.Get();
  glyph.UvBounds[2] = 0.5f;
  ASSERT_TRUE(data->AddTextureGlyph(10, glyph));
  ASSERT_EQ(data->GetGlyphCount(), 11u);
  // A hostile index is refused before anything grows.
  EXPECT_FALSE(data->AddTextureGlyph(0xFFFF, glyph));
  EXPECT_FALSE(data->AddTextureGlyph(0xFFFFFFFFu, glyph));
  EXPECT_TRUE(data->AddTextureGlyph(0xFFFE, TextureGlyph()));
  ASSERT_EQ(data->GetGlyphCount(), 0xFFFFu);
  ASSERT_TRUE(data->Glyphs.Resize(11));
  for (UInt32 i : {0u, 9u, 11u, 1000u}) {
    const TextureGlyph& g = data->GetTextureGlyph(i);
    EXPECT_EQ(g.Image.Get(), nullptr) << i;
    EXPECT_EQ(g.ImageIndex, -1) << i;
    EXPECT_EQ(g.UvBounds[2], 0.0f) << i;
  }
  EXPECT_EQ(&data->GetTextureGlyph(11), &data->GetTextureGlyph(5000));  // one shared empty glyph
  EXPECT_EQ(data->GetTextureGlyph(10).Image.Get(), image.Get());
  EXPECT_EQ(image->GetRefCount(), 3);  // ours, the local copy, the entry

  // A second texture under an id releases the first.
  Ptr<ImageResource> first = Ptr<ImageResource>::Adopt(new ImageResource(image.Get(), 0));
  Ptr<ImageResource> second = Ptr<ImageResource>::Adopt(new ImageResource(image.Get(), 0));
  ASSERT_TRUE(data->AddTexture(7, first.Get()));
  EXPECT_EQ(first->GetRefCount(), 2);
  ASSERT_TRUE(data->AddTexture(7, second.Get()));
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(data->GetTexture(7)->GetResource(), second.Get());
  ASSERT_TRUE(data->AddTexture(8, ResourceHandle::MakeBindIndex(3)));

  TextureGlyphData copy;
  ASSERT_TRUE(copy.CopyFrom(*data));
  EXPECT_EQ(copy.GetGlyphCount(), 11u);
  EXPECT_EQ(copy.GetTextureGlyph(10).Image.Get(), image.Get());
  EXPECT_EQ(copy.GetTextureGlyph(10).UvBounds[2], 0.5f);
  ASSERT_TRUE(copy.GetTexture(8));
  EXPECT_EQ(copy.GetTexture(8)->GetBindIndex(), 3u);
  EXPECT_EQ(copy.GetTexture(7)->GetResource(), second.Get());
}

TEST(TextureGlyphData, ForwardingFaceBindsItsOwnCopyToTheMoviesImages) {
  Ptr<SwfFontFace> target = Ptr<SwfFontFace>::Adopt(new SwfFontFace("Glyphs", 0));
  Ptr<TextureGlyphData> data = Ptr<TextureGlyphData>::Adopt(new TextureGlyphData);
  TextureGlyph unbound;
  unbound.ImageIndex = 2;  // an image
  ASSERT_TRUE(data->AddTextureGlyph(0, unbound));
  unbound.ImageIndex = 3;  // not an image
  ASSERT_TRUE(data->AddTextureGlyph(1, unbound));
  unbound.ImageIndex = 40;  // past the table
  ASSERT_TRUE(data->AddTextureGlyph(2, unbound));
  target->SetTextureGlyphData(data.Get());

  Ptr<Render::RawImage> image = MakeImage();
  ResourceBindTable table(Memory::GetGlobalHeap());
  ResourceBindData entry;
  entry.pResource = Ptr<ResourceBase>::Adopt(new ImageResource(image.Get(), 0));
  ASSERT_TRUE(table.SetResourceData(2, entry));
  Ptr<SwfFontFace> bare = Ptr<SwfFontFace>::Adopt(new SwfFontFace("Bare", 0));
  entry.pResource = Ptr<ResourceBase>::Adopt(new FontResource(bare.Get(), static_cast<ResourceBindTable*>(nullptr)));
  ASSERT_TRUE(table.SetResourceData(3, entry));
  entry.pResource.Clear();

  Ptr<ForwardingFontFace> face = Ptr<ForwardingFontFace>::Adopt(new ForwardingFontFace(target.Get()));
  ASSERT_TRUE(face->BindTextureGlyphs(&table));
  ASSERT_NE(face->GetTextureGlyphData(), data.Get());
  EXPECT_EQ(face->GetTextureGlyph(0)->Image.Get(), image.Get());
  EXPECT_EQ(face->GetTextureGlyph(0)->ImageIndex, -1);
  // Glyphs left unbound keep their index in the data; the face answers
  // none for them, so they are drawn from their outlines.
  const TextureGlyphData* bound = face->GetTextureGlyphData();
  EXPECT_EQ(bound->GetTextureGlyph(1).Image.Get(), nullptr);
  EXPECT_EQ(bound->GetTextureGlyph(1).ImageIndex, 3);
  EXPECT_EQ(bound->GetTextureGlyph(2).ImageIndex, 40);
  for (UInt32 g : {1u, 2u, 3u}) EXPECT_EQ(face->GetTextureGlyph(g), nullptr) << g;
  EXPECT_EQ(target->GetTextureGlyph(0)->Image.Get(), nullptr);  // the target's stay unbound
  EXPECT_EQ(target->GetTextureGlyph(9), nullptr);
  table.Clear();

  // A face without texture glyphs forwards none; a compacted face drops them.
  Ptr<ForwardingFontFace> plain = Ptr<ForwardingFontFace>::Adopt(new ForwardingFontFace(bare.Get()));
  ASSERT_TRUE(plain->BindTextureGlyphs(nullptr));
  EXPECT_EQ(plain->GetTextureGlyphData(), nullptr);
  Ptr<CompactFontFace> compact = Ptr<CompactFontFace>::Adopt(new CompactFontFace());
  compact->SetTextureGlyphData(data.Get());
  EXPECT_EQ(compact->GetTextureGlyphData(), nullptr);
}

}  // namespace
