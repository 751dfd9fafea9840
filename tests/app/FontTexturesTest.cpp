// The player renders the glyphs of a movie's embedded fonts into textures
// while it binds the movie (AssetFontsMovie.h), and the text renderer
// draws those texture glyphs up to the size they were made for; a
// player-format movie's own font textures are drawn instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "movie/load/MovieDef.h"
#include "platform/Device.h"
#include "render/front/Renderer.h"
#include "render/ImageFormat.h"
#include "render/text/TextMeshProvider.h"
#include "tests/app/AssetFontsMovie.h"
#include "tests/app/InProcessMovie.h"
#include "tests/movie/load/FontTextureMovie.h"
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

// A player-format movie written here (FontTextureMovie.h) drawn by the
// player in process: its glyph shows the block of its own texture, and
// the renderer's glyph cache is asked for nothing. With the tag refused
// the same text shows its square outline in the text's red.
class OwnFontTextures : public App::InProcessMovieTest {};

TEST_F(OwnFontTextures, PlayerFormatMovieDrawsItsTextFromItsOwnTexture) {
  using Ambrel::Test::FontTextureMovie;
  using Ambrel::Test::FontTextureTag;
  FontTextureTag refused = FontTextureMovie::Tag();
  refused.nominalSize = 0;
  const struct {
    const char* What;
    Ambrel::Test::SwfWriter Tag;
    bool OwnTexture;
  } cases[] = {{"own texture", FontTextureMovie::Tag().Body(), true}, {"refused tag", refused.Body(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Ambrel::Test::TempDir dir("vyx_ownfonttex");
    ASSERT_TRUE(dir.IsValid());
    const Ambrel::Test::SwfWriter::Bytes movie = FontTextureMovie::File({c.Tag});
    const Ambrel::Test::SwfWriter::Bytes texture = FontTextureMovie::Texture();
    const std::string swf = dir.Write("movie.swf", movie.data(), movie.size());
    ASSERT_FALSE(dir.Write("font.tga", texture.data(), texture.size()).empty());
    ASSERT_TRUE(StartFile(swf, nullptr, {"--Screenshot", dir.PathOf("shot.png")}));
    App->OnUpdateFrame(App->GetFrameTime());
    ASSERT_TRUE(App->WaitForFrame());
    Platform::Device* device = App->GetDevice();
    ASSERT_NE(device, nullptr);
    SInt32 width = 0, height = 0;
    device->ReadPixels(nullptr, 0, &width, &height);
    ASSERT_GT(width, FontTextureMovie::kPenX + 40);
    ASSERT_GT(height, FontTextureMovie::kPenY + 8);
    std::vector<UInt8> rgba(size_t(width) * size_t(height) * 4);
    ASSERT_TRUE(device->ReadPixels(rgba.data(), rgba.size(), &width, &height));
    auto at = [&](int x, int y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; };
    auto isBlock = [](const UInt8* p) { return p[0] < 40 && p[1] > 0xA0 && p[2] < 40; };
    auto isText = [](const UInt8* p) { return p[0] > 0xC0 && p[1] < 60 && p[2] < 60; };
    auto isWhite = [](const UInt8* p) { return p[0] > 0xF0 && p[1] > 0xF0 && p[2] > 0xF0; };
    // Relative to the pen: the block spans 30 pixels right and up; the
    // outline square 0.5 em from 0.2 to 0.7 em up.
    const int x = FontTextureMovie::kPenX, y = FontTextureMovie::kPenY;
    size_t blockPixels = 0, textPixels = 0;
    for (int py = 0; py < height; ++py)
      for (int px = 0; px < width; ++px) {
        blockPixels += isBlock(at(px, py));
        textPixels += isText(at(px, py));
      }
    if (c.OwnTexture) {
      for (const auto& p : {std::make_pair(3, -27), std::make_pair(26, -27), std::make_pair(7, -14),
                            std::make_pair(26, -3)})
        EXPECT_TRUE(isBlock(at(x + p.first, y + p.second))) << p.first << ", " << p.second;
      EXPECT_NEAR(double(blockPixels), 30.0 * 30.0, 30.0 * 4);
      EXPECT_EQ(textPixels, 0u);
      Render::Renderer* renderer = device->GetRenderer();
      ASSERT_NE(renderer, nullptr);
      EXPECT_EQ(renderer->GetGlyphCache()->GetPacker().GetKeyCount(), 0u);
      EXPECT_EQ(renderer->GetGlyphCache()->GetVectorGlyphCount(), 0u);
    } else {
      EXPECT_TRUE(isText(at(x + 7, y - 14)));
      EXPECT_TRUE(isWhite(at(x + 26, y - 27)));
      EXPECT_EQ(blockPixels, 0u);
      EXPECT_GT(textPixels, 100u);
    }
    for (const auto& p : {std::make_pair(36, -14), std::make_pair(10, -36), std::make_pair(10, 4),
                          std::make_pair(-4, -14)})
      EXPECT_TRUE(isWhite(at(x + p.first, y + p.second))) << p.first << ", " << p.second;
    Stop();
  }
}

}  // namespace
