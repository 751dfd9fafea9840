// The player renders the glyphs of a movie's embedded fonts into textures
// while it binds the movie (AssetFontsMovie.h), and the text renderer
// draws those texture glyphs up to the size they were made for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "movie/load/MovieDef.h"
#include "render/ImageFormat.h"
#include "render/text/TextMeshProvider.h"
#include "tests/app/AssetFontsMovie.h"
#include "tests/app/InProcessMovie.h"
#include "tests/render/text/GlyphCacheFixture.h"
#include "tests/support/TempDir.h"
#include "text/FontFace.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// The coverage summed over a texture glyph's rectangle.
UInt32 InkOf(const TextureGlyph& g) {
  const Render::SizeU size = g.Image->GetSize();
  const Render::ImagePlane& plane = static_cast<Render::RawImage*>(g.Image.Get())->GetImageData().pPlanes[0];
  UInt32 ink = 0;
  for (UInt32 y = UInt32(g.UvBounds[1] * float(size.Height)); y < UInt32(g.UvBounds[3] * float(size.Height)); ++y)
    for (UInt32 x = UInt32(g.UvBounds[0] * float(size.Width)); x < UInt32(g.UvBounds[2] * float(size.Width)); ++x)
      ink += plane.GetRow(y)[x];
  return ink;
}

#if defined(VYX_TESTS_SOURCE_DIR)

class PlayerFontTextures : public App::InProcessMovieTest {};

TEST_F(PlayerFontTextures, EmbeddedFontsGetTextureGlyphsThatTheTextRendererDraws) {
  Ambrel::Test::TempDir dir("vyx_fonttextures");
  ASSERT_TRUE(dir.IsValid());
  const std::string swf = dir.GetPath() + "/AssetFonts.swf";
  if (!Ambrel::Test::BuildAssetFontsMovie(swf)) GTEST_SKIP() << "haxe could not build tests/movies/fonts/AssetFonts.hx";

  ASSERT_TRUE(StartFile(swf));
  MovieDef* def = App->GetMovieDef();
  ASSERT_NE(def, nullptr);

  std::string codes;
  for (char c = 'A'; c <= 'Z'; ++c) codes += c;
  for (char c = 'a'; c <= 'z'; ++c) codes += c;
  for (char c = '0'; c <= '9'; ++c) codes += c;
  for (const char* name : {"DejaVu Sans", "Liberation Serif"}) {
    SCOPED_TRACE(name);
    FontLookupResult result;
    FontResource* font = def->GetFontResource(name, 0, &result);
    ASSERT_NE(font, nullptr);
    FontFace* face = static_cast<FontFace*>(font->GetFontFace());
    const TextureGlyphData* data = face->GetTextureGlyphData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Exported, 0u);
    // Every glyph's image holds ink inside its rectangle, and each image
    // is a texture of the face's data.
    std::vector<const Render::ImageBase*> images;
    for (char c : codes) {
      const SInt32 g = face->GetGlyphIndex(UInt16(c));
      ASSERT_GE(g, 0) << c;
      const TextureGlyph& tg = data->GetTextureGlyph(UInt32(g));
      ASSERT_TRUE(tg.Image) << c;
      EXPECT_EQ(tg.Image->GetFormat(), Render::ImageFormat::A8) << c;
      EXPECT_GT(InkOf(tg), 255u * 8) << c;
      if (std::find(images.begin(), images.end(), tg.Image.Get()) == images.end()) images.push_back(tg.Image.Get());
    }
    EXPECT_EQ(UPInt(images.size()), data->Textures.GetSize());

    // At 24 px the glyphs come from those textures; past the 32 px they
    // were made for, from the outlines.
    const struct {
      float Pixels;
      UInt32 Kind;
    } cases[] = {{24.0f, Render::TLK_TextureGlyph}, {40.0f, Render::TLK_VectorGlyph}};
    for (const auto& c : cases) {
      Render::Test::CacheFixture cache;
      Render::TextMeshProvider provider(cache.cache);
      Render::TextLayout::Builder b;
      b.AddFont(face, c.Pixels * 20.0f);
      b.AddColor(0xFF000000u);
      b.AddPosition(0, 600);
      for (const char* t = "Hello"; *t; ++t)
        b.AddGlyph(UInt16(face->GetGlyphIndex(UInt16(*t))), 300.0f, false, false, false);
      Ptr<Render::TextLayout> layout =
          Ptr<Render::TextLayout>::Adopt(Render::TextLayout::Create(Memory::GetGlobalHeap(), b));
      Render::TextNodeTransform transform;
      transform.Matrix = Render::Matrix2D(0.05f, 0, 0, 0.05f, 0, 0);
      ASSERT_TRUE(provider.CreateMeshes(layout.Get(), transform, 0)) << c.Pixels;
      ASSERT_GT(provider.GetLayerCount(), 0u) << c.Pixels;
      UInt32 glyphs = 0;
      for (UInt32 i = 0; i < provider.GetLayerCount(); ++i) {
        EXPECT_EQ(provider.GetLayer(i).Kind, c.Kind) << c.Pixels;
        glyphs += provider.GetLayer(i).EntryCount;
      }
      EXPECT_EQ(glyphs, 5u) << c.Pixels;
      provider.Clear();
    }
  }
}

#endif

}  // namespace
