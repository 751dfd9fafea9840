// Fonts embedded by Haxe (@:font, written as DefineFont3) read by the SWF
// font tag reader, against FreeType's unhinted metrics of the same font
// files through the device-font provider: advances and glyph boxes agree
// within one unit of the 1024 per em.
#include "app/linux/LinuxFontProvider.h"

#include "movie/load/TagLoaders.h"
#include "tests/app/AssetFontsMovie.h"
#include "tests/movie/load/ConformanceLoad.h"
#include "tests/support/TempDir.h"
#include "text/SwfFontTags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

std::vector<Ptr<SwfFontFace>>* sFaces = nullptr;

void ReadFont(MovieLoadJob* job, const TagInfo& info) {
  job->GetStream()->ReadU16();
  Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new SwfFontFace());
  ASSERT_TRUE(ReadSwfFont(face.Get(), job, info.TagCode));
  sFaces->push_back(face);
}

// The faces of the font tags of code in the movie at path, read by the
// SWF font reader; the movie is kept in *movieOut (the outlines live in
// its pages).
std::vector<Ptr<SwfFontFace>> LoadFaces(const std::string& path, SInt32 code, Ambrel::Test::ConformanceLoader* loader,
                                        Ptr<MovieData>* movieOut) {
  const TagLoaderTable saved = *GetTagLoaderTable();
  std::vector<Ptr<SwfFontFace>> faces;
  sFaces = &faces;
  RegisterTagLoader(code, ReadFont);
  *movieOut = loader->Load(path);
  *GetTagLoaderTable() = saved;
  sFaces = nullptr;
  return faces;
}

#if defined(VYX_TESTS_SOURCE_DIR)

// DefineFont2 tags without outlines written by tests/tools/font_tag_writer.py
// from the font files' own tables; the hostile ones break a table and
// keep what comes before it, with one warning.
TEST(EmbeddedFonts, WrittenDefineFont2MatchesFreeTypeAndSurvivesBrokenTables) {
  Ptr<LinuxFontProvider> provider = Ptr<LinuxFontProvider>::Adopt(new LinuxFontProvider);
  ASSERT_TRUE(provider->Init());
  Ambrel::Test::TempDir dir("vyx_fonttags");
  ASSERT_TRUE(dir.IsValid());
  struct Case {
    const char* file;
    const char* family;
    const char* hostile;
    bool layout;     // advances read
    UPInt kerning;   // pairs kept
    int warnings;
  };
  const Case cases[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", "", true, 0, 0},
      {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "Liberation Serif", "", true, 0, 0},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", "kerning", true, 2, 1},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", "codes", false, 0, 1},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", "offset", false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string out = dir.GetPath() + "/font.swf";
    const std::string cmd = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/font_tag_writer.py' '" + c.file +
                            "' '" + out + "' '" + c.family + "' " + c.hostile;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Ambrel::Test::ConformanceLoader loader;
    ASSERT_TRUE(loader.Init());
    Ptr<MovieData> movie;
    std::vector<Ptr<SwfFontFace>> faces = LoadFaces(out, kTag_DefineFont2, &loader, &movie);
    ASSERT_EQ(faces.size(), 1u) << c.hostile;
    SwfFontFace* swf = faces[0].Get();
    EXPECT_STREQ(swf->GetName(), c.family) << c.hostile;
    EXPECT_EQ(int(loader.GetLog().Texts.size()), c.warnings) << c.hostile;
    EXPECT_EQ(swf->KerningTable.GetSize(), c.kerning) << c.hostile;
    if (!c.layout) {
      EXPECT_TRUE(swf->Layout.IsEmpty()) << c.hostile;
      continue;
    }
    EXPECT_NE(swf->Flags & FF_GlyphShapesStripped, 0u) << c.hostile;
    Ptr<FontFace> ft = Ptr<FontFace>::Adopt(provider->CreateFontFace(c.family, 0));
    ASSERT_NE(ft.Get(), nullptr) << c.family;
    EXPECT_NEAR(swf->Ascent, ft->Ascent, 1.0f) << c.family;
    int compared = 0;
    for (UInt16 code = 0x20; code < 0x7F; ++code) {
      const SInt32 g = swf->GetGlyphIndex(code), f = ft->GetGlyphIndex(code);
      ASSERT_EQ(g >= 0, f >= 0) << c.family << " " << code;
      if (g < 0) continue;
      EXPECT_NEAR(swf->GetAdvance(UInt32(g)), ft->GetAdvance(UInt32(f)), 1.0f) << c.family << " " << code;
      Render::RectF box;
      swf->GetGlyphBounds(UInt32(g), &box);  // no outlines: a zero box as wide as the advance
      EXPECT_EQ(box.y2 - box.y1, 0.0f) << c.family << " " << code;
      ++compared;
    }
    EXPECT_EQ(compared, 95) << c.family;
  }
}


TEST(EmbeddedFonts, DefineFont3MetricsMatchFreeTypeWithinOneUnit) {
  Ptr<LinuxFontProvider> provider = Ptr<LinuxFontProvider>::Adopt(new LinuxFontProvider);
  ASSERT_TRUE(provider->Init());
  Ambrel::Test::TempDir dir("vyx_fontembed");
  ASSERT_TRUE(dir.IsValid());
  const std::string swfPath = dir.GetPath() + "/AssetFonts.swf";
  if (!Ambrel::Test::BuildAssetFontsMovie(swfPath))
    GTEST_SKIP() << "haxe could not build tests/movies/fonts/AssetFonts.hx";
  Ambrel::Test::ConformanceLoader loader;
  ASSERT_TRUE(loader.Init());
  Ptr<MovieData> movie;
  std::vector<Ptr<SwfFontFace>> faces = LoadFaces(swfPath, kTag_DefineFont3, &loader, &movie);
  ASSERT_TRUE(movie);
  ASSERT_EQ(faces.size(), 2u);

  int glyphs = 0;
  for (const Ptr<SwfFontFace>& swf : faces) {
    ASSERT_NE(swf->GetName(), nullptr);
    const std::string name = swf->GetName();
    Ptr<FontFace> ft = Ptr<FontFace>::Adopt(provider->CreateFontFace(name.c_str(), 0));
    ASSERT_NE(ft.Get(), nullptr) << name;
    EXPECT_NE(swf->Flags & FF_HasLayout, 0u) << name;
    EXPECT_NEAR(swf->Ascent, ft->Ascent, 1.0f) << name;
    EXPECT_NEAR(swf->Descent, ft->Descent, 1.0f) << name;
    std::string codes;
    for (char c = 'A'; c <= 'Z'; ++c) codes += c;
    for (char c = 'a'; c <= 'z'; ++c) codes += c;
    for (char c = '0'; c <= '9'; ++c) codes += c;
    for (char c : codes) {
      const SInt32 g = swf->GetGlyphIndex(UInt16(c)), f = ft->GetGlyphIndex(UInt16(c));
      ASSERT_GE(g, 0) << name << " " << c;
      ASSERT_GE(f, 0) << name << " " << c;
      EXPECT_NEAR(swf->GetAdvance(UInt32(g)), ft->GetAdvance(UInt32(f)), 1.0f) << name << " " << c;
      Render::RectF a, b;
      swf->GetGlyphBounds(UInt32(g), &a);
      ft->GetGlyphBounds(UInt32(f), &b);
      EXPECT_NEAR(a.x1, b.x1, 1.0f) << name << " " << c;
      // DejaVu Sans 'u' has a one-point contour above its top (y 1147 of
      // 2048): FreeType's box counts it, the SWF outline keeps it as a move
      // without edges, which bounds nothing.
      if (name != "DejaVu Sans" || c != 'u') {
        EXPECT_NEAR(a.y1, b.y1, 1.0f) << name << " " << c;
      }
      EXPECT_NEAR(a.x2, b.x2, 1.0f) << name << " " << c;
      EXPECT_NEAR(a.y2, b.y2, 1.0f) << name << " " << c;
      ++glyphs;
    }
    String ranges;
    swf->GetCharRanges(&ranges);
    // Haxe adds glyphs for codes 0 to 2.
    EXPECT_STREQ(ranges.ToCStr(), "0x0-0x2, 0x30-0x39, 0x41-0x5a, 0x61-0x7a") << name;
  }
  EXPECT_EQ(glyphs, 2 * 62);
  faces.clear();
}

#endif

}  // namespace
