// A movie with embedded fonts (tests/text/fixtures/FontEmbeds.hx, two
// DefineFont3 tags) loaded and bound by the movie loader with the player's
// font tag reader: the definition finds each font by name as a face with
// its outlines, and a name it does not define stays unfound.
#include "tests/text/FontEmbedsMovie.h"

#include <gtest/gtest.h>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

TEST(EmbeddedFontBind, BoundMovieFindsItsEmbeddedFontsByName) {
  RecordingLog log;
  Ptr<MovieDef> def = LoadFontEmbedsMovie(&log);
  ASSERT_TRUE(def);
  struct Case {
    const char* name;
    const char* face;  // null: not found
    UInt32 glyphs;     // 0: not checked
  };
  const Case cases[] = {
      {"DejaVu Sans", "DejaVu Sans", 3134},
      {"LIBERATION SERIF", "Liberation Serif", 0},
      {"Sans", nullptr, 0},
  };
  for (const Case& c : cases) {
    FontLookupResult result;
    FontResource* font = def->GetFontResource(c.name, 0, &result);
    if (!c.face) {
      EXPECT_EQ(font, nullptr) << c.name;
      EXPECT_EQ(result.Code, UInt32(FontLookupResult::kNotFound)) << c.name;
      continue;
    }
    ASSERT_NE(font, nullptr) << c.name;
    EXPECT_EQ(result.Code, UInt32(FontLookupResult::kOwn)) << c.name;
    const LoaderFontFace* face = font->GetFontFace();
    ASSERT_TRUE(face->IsSwfFontFace()) << c.name;
    EXPECT_STREQ(face->GetName(), c.face);
    EXPECT_EQ(face->GetFontFlags() & FF_NameOnly, 0u) << c.name;
    EXPECT_TRUE(face->HasGlyphShapes()) << c.name;
    if (c.glyphs) EXPECT_EQ(face->GetGlyphCount(), c.glyphs) << c.name;
    const SwfFontFace* swf = static_cast<const SwfFontFace*>(face);
    const SInt32 a = swf->GetGlyphIndex('A');
    ASSERT_GE(a, 0) << c.name;
    EXPECT_NE(swf->GetGlyphShape(UInt32(a)), nullptr) << c.name;
    EXPECT_EQ(font->GetBinding(), def->GetBindData()->GetBindTable()) << c.name;
  }
}

}  // namespace
