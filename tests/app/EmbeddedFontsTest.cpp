// Fonts embedded by Haxe (@:font, written as DefineFont3) read by the SWF
// font tag reader, against FreeType's unhinted metrics of the same font
// files through the device-font provider: advances and glyph boxes agree
// within one unit of the 1024 per em.
#include "app/linux/LinuxFontProvider.h"

#include "movie/load/TagLoaders.h"
#include "tests/movie/load/ConformanceLoad.h"
#include "text/SwfFontTags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

#if defined(VYX_TEST_MOVIES_DIR)

std::vector<Ptr<SwfFontFace>>* sFaces = nullptr;

void ReadFont3(MovieLoadJob* job, const TagInfo& info) {
  job->GetStream()->ReadU16();
  Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new SwfFontFace());
  ASSERT_TRUE(ReadSwfFont(face.Get(), job, info.TagCode));
  sFaces->push_back(face);
}

TEST(EmbeddedFonts, DefineFont3MetricsMatchFreeTypeWithinOneUnit) {
  Ptr<LinuxFontProvider> provider = Ptr<LinuxFontProvider>::Adopt(new LinuxFontProvider);
  ASSERT_TRUE(provider->Init());
  const TagLoaderTable saved = *GetTagLoaderTable();
  std::vector<Ptr<SwfFontFace>> faces;
  sFaces = &faces;
  RegisterTagLoader(kTag_DefineFont3, ReadFont3);
  Ambrel::Test::ConformanceLoader loader;
  ASSERT_TRUE(loader.Init());
  Ptr<MovieData> movie = loader.Load(std::string(VYX_TEST_MOVIES_DIR) + "/AssetFonts.swf");
  *GetTagLoaderTable() = saved;
  sFaces = nullptr;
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
      if (name != "DejaVu Sans" || c != 'u') EXPECT_NEAR(a.y1, b.y1, 1.0f) << name << " " << c;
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
