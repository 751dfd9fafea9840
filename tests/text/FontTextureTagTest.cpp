// Pre-rendered font textures of the player's own format (FontTextureInfo,
// tag 1002) in a VYX movie written here (FontTextureMovie.h), loaded and
// bound by the movie loader with the player's font tag reader, image
// readers and image creator: the font's listed glyphs draw from the
// movie's own texture without asking the glyph cache, and a malformed tag
// is refused with one error and leaves the font to the glyph cache.
#include "movie/load/ImageCreator.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "render/ImageFormat.h"
#include "render/text/TextMeshProvider.h"
#include "tests/movie/load/FontTextureMovie.h"
#include "tests/render/text/GlyphCacheFixture.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"
#include "text/FontFace.h"
#include "text/SwfFontTags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Ambrel::Test::FontTextureMovie;
using Ambrel::Test::FontTextureTag;
using Ambrel::Test::SwfWriter;

namespace {

// What the text mesh provider made of a layout: its layers' kinds (one
// per glyph run of a kind) and what the glyph cache was asked for.
struct Drawn {
  std::vector<UInt32> Kinds;
  UPInt RasterKeys = 0;
  UPInt VectorGlyphs = 0;
};

class FontTextureTagTest : public ::testing::Test {
 protected:
  // Writes the movie of these 1002 bodies (and the texture file unless
  // withTexture is false) and binds it inline; null fails the test.
  Ptr<MovieDef> Bind(const std::vector<SwfWriter>& tags, const std::vector<SwfWriter>& later = {},
                     bool withTexture = true) {
    mLog.Texts.clear();
    mLog.Ids.clear();
    const SwfWriter::Bytes movie = FontTextureMovie::File(tags, later);
    const std::string path = mDir.Write("movie.swf", movie.data(), movie.size());
    EXPECT_FALSE(path.empty());
    if (withTexture) {
      const SwfWriter::Bytes texture = FontTextureMovie::Texture();
      EXPECT_FALSE(mDir.Write("font.tga", texture.data(), texture.size()).empty());
    } else {
      std::remove(mDir.PathOf("font.tga").c_str());
    }
    MovieLoader loader;
    EXPECT_TRUE(loader.IsValid());
    EXPECT_TRUE(loader.SetLog(&mLog));
    EXPECT_TRUE(loader.SetState(kStateId_FontTagReader, Ptr<SwfFontTagReader>::Adopt(new SwfFontTagReader).Get()));
    Ptr<ImageReaderRegistryState> readers = Ptr<ImageReaderRegistryState>::Adopt(new ImageReaderRegistryState(true));
    EXPECT_TRUE(loader.SetState(kStateId_ImageReaders, readers.Get()));
    EXPECT_TRUE(loader.SetState(kStateId_ImageCreator, Ptr<ImageCreator>::Adopt(new ImageCreator).Get()));
    Ptr<MovieDef> def = Ptr<MovieDef>::Adopt(loader.CreateMovie(path.c_str(), kLoad_Inline, 0, true));
    EXPECT_TRUE(def);
    return def;
  }
  // The face the bound movie draws its font with.
  static FontFace* FaceOf(MovieDef* def) {
    FontResource* font = def ? def->GetFontResource("Blocky", 0, nullptr) : nullptr;
    EXPECT_NE(font, nullptr);
    return font ? static_cast<FontFace*>(font->GetFontFace()) : nullptr;
  }
  // The errors logged by the last Bind.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < mLog.Texts.size(); ++i)
      if (mLog.Ids[i] == kMsg_Error) out.push_back(mLog.Texts[i]);
    return out;
  }
  // text in face at px pixels through a text mesh provider over a fresh
  // glyph cache.
  static Drawn Draw(FontFace* face, const char* text, float px) {
    Drawn drawn;
    Render::Test::CacheFixture cache;
    Render::TextMeshProvider provider(cache.cache);
    Render::TextLayout::Builder b;
    b.AddFont(face, px * 20.0f);
    b.AddColor(0xFF000000u);
    b.AddPosition(0, 1000);
    for (const char* t = text; *t; ++t)
      b.AddGlyph(UInt16(face->GetGlyphIndex(UInt16(*t))), px * 20.0f, false, false, false);
    Ptr<Render::TextLayout> layout =
        Ptr<Render::TextLayout>::Adopt(Render::TextLayout::Create(Memory::GetGlobalHeap(), b));
    Render::TextNodeTransform transform;
    transform.Matrix = Render::Matrix2D(0.05f, 0, 0, 0.05f, 0, 0);
    EXPECT_TRUE(provider.CreateMeshes(layout.Get(), transform, 0));
    for (UInt32 i = 0; i < provider.GetLayerCount(); ++i)
      for (UInt32 n = 0; n < provider.GetLayer(i).EntryCount; ++n) drawn.Kinds.push_back(provider.GetLayer(i).Kind);
    drawn.RasterKeys = cache.cache->GetPacker().GetKeyCount();
    drawn.VectorGlyphs = cache.cache->GetVectorGlyphCount();
    provider.Clear();
    return drawn;
  }

  RecordingLog mLog;
  Ambrel::Test::TempDir mDir{"vyx_fonttex"};
};

TEST_F(FontTextureTagTest, ListedGlyphsDrawFromTheMoviesOwnTexture) {
  ASSERT_TRUE(mDir.IsValid());
  Ptr<MovieDef> def = Bind({FontTextureMovie::Tag().Body()});
  ASSERT_TRUE(def);
  EXPECT_TRUE(Errors().empty()) << Errors()[0];
  FontFace* face = FaceOf(def.Get());
  ASSERT_NE(face, nullptr);

  // The binding's face forwards to the loaded one and has the images.
  ASSERT_FALSE(face->IsSwfFontFace());
  FontFace* target = static_cast<ForwardingFontFace*>(face)->GetTarget();
  ASSERT_TRUE(target->IsSwfFontFace());
  EXPECT_STREQ(face->GetName(), "Blocky");
  const TextureGlyphData* data = face->GetTextureGlyphData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Exported, 1u);
  EXPECT_EQ(data->NominalGlyphSize, 48u);
  EXPECT_EQ(data->PadPixels, 2u);
  EXPECT_EQ(data->TextureWidth, 64u);
  EXPECT_EQ(data->TextureHeight, 64u);
  EXPECT_EQ(data->GetGlyphCount(), 2u);
  EXPECT_NE(data->GetTexture(0x60001), nullptr);

  const SInt32 a = face->GetGlyphIndex('a'), bGlyph = face->GetGlyphIndex('b');
  ASSERT_EQ(a, 0);
  const TextureGlyph* tg = face->GetTextureGlyph(UInt32(a));
  ASSERT_NE(tg, nullptr);
  ASSERT_TRUE(tg->Image);
  EXPECT_EQ(tg->ImageIndex, -1);
  EXPECT_EQ(tg->Image->GetSize(), Render::SizeU(64, 64));
  const float bounds[4] = {0.0f, 0.0f, 0.5f, 0.5f}, origin[2] = {0.0f, 0.5f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tg->UvBounds[i], bounds[i]);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(tg->UvOrigin[i], origin[i]);
  // The image holds the file's texels: the block is opaque, the rest clear.
  Render::ImageData pixels;
  ASSERT_TRUE(tg->Image->Decode(&pixels, nullptr, nullptr));
  const Render::ImagePlane& plane = pixels.pPlanes[0];
  ASSERT_EQ(Render::ImageFormat::GetBitsPerPixel(pixels.Format), 32u);
  EXPECT_EQ(plane.GetRow(10)[10 * 4 + 1], 0xC0) << "green in both byte orders";
  EXPECT_EQ(plane.GetRow(10)[10 * 4 + 3], 0xFF);
  EXPECT_EQ(plane.GetRow(40)[40 * 4 + 3], 0x00);
  // The loaded face, which other bindings share, keeps the glyph unbound;
  // 'b' has no texture glyph.
  EXPECT_EQ(target->GetTextureGlyphData()->GetTextureGlyph(0).ImageIndex >= 0, true);
  EXPECT_FALSE(target->GetTextureGlyphData()->GetTextureGlyph(0).Image);
  EXPECT_EQ(face->GetTextureGlyph(UInt32(bGlyph)), nullptr);

  const struct {
    const char* Text;
    float Pixels;
    std::vector<UInt32> Kinds;  // in layer order
    UPInt RasterKeys, VectorGlyphs;
  } cases[] = {
      // Up to the 32 px the texture was made for, 'a' is a texture quad
      // and the glyph cache is asked for nothing.
      {"a", 24.0f, {Render::TLK_TextureGlyph}, 0, 0},
      {"aa", 30.0f, {Render::TLK_TextureGlyph, Render::TLK_TextureGlyph}, 0, 0},
      // 'b', which the texture leaves out, is drawn from its outline.
      {"ab", 24.0f, {Render::TLK_RasterGlyph, Render::TLK_TextureGlyph}, 1, 0},
      // Past 32 px a texture glyph is too small: a vector glyph serves.
      {"a", 40.0f, {Render::TLK_VectorGlyph}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " at " + std::to_string(c.Pixels));
    const Drawn drawn = Draw(face, c.Text, c.Pixels);
    EXPECT_EQ(drawn.Kinds, c.Kinds);
    EXPECT_EQ(drawn.RasterKeys, c.RasterKeys);
    EXPECT_EQ(drawn.VectorGlyphs, c.VectorGlyphs);
  }
}

TEST_F(FontTextureTagTest, MalformedTagsAreRefusedAndLeaveTheFontToTheGlyphCache) {
  ASSERT_TRUE(mDir.IsValid());
  auto with = [](const std::function<void(FontTextureTag*)>& change) {
    FontTextureTag tag = FontTextureMovie::Tag();
    change(&tag);
    return tag.Body();
  };
  const float nan = std::nanf("");
  const struct {
    const char* What;
    SwfWriter Body;
    bool Later;          // in the second frame
    const char* Error;   // a part of the one error logged
  } cases[] = {
      {"glyph count past the tag", with([](FontTextureTag* t) { t->glyphCount = 3; }), false,
       "3 glyphs need 72 bytes, 34 are left in the tag"},
      {"font count past the tag", with([](FontTextureTag* t) { t->fontCount = 20; }), false,
       "20 fonts need at least 80 bytes, 8 are left"},
      {"second font in the bytes of the first's glyphs", with([](FontTextureTag* t) { t->fontCount = 2; }), false,
       "font 1 of 2 is cut off"},
      {"reference count past the tag", with([](FontTextureTag* t) { t->fonts[0].refCount = 9; }), false,
       "font 1 lists 9 glyphs in 36 bytes, 4 are left"},
      {"no font count", SwfWriter().U32(0x60001).U16(13).StringWithLength("font.tga").U16(64).U16(64).U8(2).U16(48).U16(0),
       false, "the font count is cut off"},
      {"reference past the glyph list", with([](FontTextureTag* t) { t->fonts[0].refs = {{0, 1}}; }), false,
       "font 1 names glyph 1 of a list of 1"},
      {"glyph index past the font", with([](FontTextureTag* t) { t->fonts[0].refs = {{2, 0}}; }), false,
       "refused for font 1: glyph 2 is past its 2 glyphs"},
      {"zero texture width", with([](FontTextureTag* t) { t->width = 0; }), false, "has a zero size"},
      {"zero texture height", with([](FontTextureTag* t) { t->height = 0; }), false, "has a zero size"},
      {"zero glyph size", with([](FontTextureTag* t) { t->nominalSize = 0; }), false, "has a zero size"},
      {"rectangle past the texture", with([](FontTextureTag* t) { t->glyphs[0].x2 = 1.5f; }), false,
       "outside its texture"},
      {"reversed rectangle", with([](FontTextureTag* t) { t->glyphs[0].x1 = 0.75f; }), false, "outside its texture"},
      {"not a number", with([nan](FontTextureTag* t) { t->glyphs[0].oy = nan; }), false, "outside its texture"},
      {"header cut short", SwfWriter().U32(0x60001).U16(13), false, "the tag ends inside its header"},
      {"file name past the tag", SwfWriter().U32(0x60001).U16(13).U8(200).Fill('a', 20), false,
       "a file name of 200 bytes and the sizes need 209 bytes, 20 are left"},
      {"font of an earlier frame", FontTextureMovie::Tag().Body(), true, "font 1 was defined in an earlier frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Ptr<MovieDef> def = c.Later ? Bind({}, {c.Body}) : Bind({c.Body});
    ASSERT_TRUE(def);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.Error), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("FontTextureInfo (tag 1002)"), std::string::npos) << errors[0];
    FontFace* face = FaceOf(def.Get());
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->IsSwfFontFace()) << "not wrapped";
    EXPECT_EQ(face->GetTextureGlyphData(), nullptr);
    const Drawn drawn = Draw(face, "a", 24.0f);
    EXPECT_EQ(drawn.Kinds, std::vector<UInt32>{Render::TLK_RasterGlyph});
    EXPECT_EQ(drawn.RasterKeys, 1u);
  }
}

TEST_F(FontTextureTagTest, SecondTagAddsATextureAndUnknownFontsAndMissingFilesAreHarmless) {
  ASSERT_TRUE(mDir.IsValid());
  // A second tag (other id, other sizes) gives 'b' and keeps the sizes of
  // the first; an entry for a font the movie lacks is passed over.
  FontTextureTag second = FontTextureMovie::Tag();
  second.textureId = 0x60002;
  second.width = second.height = 128;
  second.nominalSize = 96;
  second.fonts = {{FontTextureMovie::kFontId, {{1, 0}}}, {77, {{0, 0}}}};
  {
    Ptr<MovieDef> def = Bind({FontTextureMovie::Tag().Body(), second.Body()});
    ASSERT_TRUE(def);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    FontFace* face = FaceOf(def.Get());
    ASSERT_NE(face, nullptr);
    const TextureGlyphData* data = face->GetTextureGlyphData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->NominalGlyphSize, 48u);
    EXPECT_EQ(data->TextureWidth, 64u);
    EXPECT_EQ(data->Textures.GetSize(), 2u);
    const Drawn drawn = Draw(face, "ab", 24.0f);
    EXPECT_EQ(drawn.Kinds, (std::vector<UInt32>{Render::TLK_TextureGlyph, Render::TLK_TextureGlyph}));
    EXPECT_EQ(drawn.RasterKeys, 0u);
  }
  // Without the texture file the image fails to load (its error) and the
  // glyphs are drawn from their outlines, not left out.
  {
    Ptr<MovieDef> def = Bind({FontTextureMovie::Tag().Body()}, {}, false);
    ASSERT_TRUE(def);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Failed to load image"), std::string::npos) << errors[0];
    FontFace* face = FaceOf(def.Get());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetTextureGlyph(0), nullptr);
    const Drawn drawn = Draw(face, "a", 24.0f);
    EXPECT_EQ(drawn.Kinds, std::vector<UInt32>{Render::TLK_RasterGlyph});
  }
}

}  // namespace
