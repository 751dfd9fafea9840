// Loads every conformance movie with the player's font tag reader and
// compares the fonts it registers with an independent reader
// (tests/tools/swf_info.py --texts): each font id the tool lists (defined
// once, not imported) has a face of its tag's kind, no other id has one,
// and nothing about fonts is logged. The movies are found as for the shape comparison.
#include "movie/load/MovieData.h"
#include "tests/movie/load/TextDump.h"
#include "text/SwfFontTags.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>

using namespace Ambrel;
using namespace Ambrel::Vyx;

TEST(FontConformance, FontIdsAndFaceKindsMatchIndependentReader) {
  Ambrel::Test::ConformanceLoader loader;
  ASSERT_TRUE(loader.Init(Ptr<SwfFontTagReader>::Adopt(new SwfFontTagReader).Get()));
  int fontCount = 0, compactedCount = 0;
  auto check = [&](const Ambrel::Test::ToolMovie& want, MovieDataContent* content, std::ostringstream* diff) {
    // The files are well formed: the font readers have nothing to warn of.
    for (std::string text : loader.GetLog().Texts) {
      for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (text.find("font") != std::string::npos) *diff << " logged \"" << text << "\";";
    }
    loader.GetLog().Texts.clear();
    for (const auto& entry : want.Texts) {
      const UInt32 id = entry.first;
      const Ambrel::Test::ToolText& t = entry.second;
      if (t.Kind != 'F' || want.Uses.at(id) != 1 || want.Imports.count(id)) continue;
      const LoaderFontFace* face = content->FindFontById(id);
      if (!face) {
        *diff << " font " << id << " (tag " << t.Code << ") not registered;";
        continue;
      }
      ++fontCount;
      if (t.Code == kTag_DefineCompactedFont) ++compactedCount;
      if (face->IsSwfFontFace() != (t.Code != kTag_DefineCompactedFont))
        *diff << " font " << id << " (tag " << t.Code << ") has the wrong kind of face;";
    }
    for (const FontRecord* r = content->GetFonts(); r; r = r->pNext) {
      auto listed = want.Texts.find(r->CharacterId);
      if (listed == want.Texts.end() || listed->second.Kind != 'F')
        *diff << " font " << r->CharacterId << " registered, tool lists none;";
    }
  };
  std::string why;
  const int mismatches = Ambrel::Test::CompareWithTextDump(&loader, check, &why);
  if (mismatches < 0) GTEST_SKIP() << why;
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(fontCount, 0);
  std::printf("[ fonts   ] %d fonts compared, %d of them compacted\n", fontCount, compactedCount);
}
