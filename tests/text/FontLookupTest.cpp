// The face-free parts of the font lookup: the font-name map, the style
// text, the search log's indenting and the scan of family-name lists.
#include "text/FontLookup.h"

#include "text/FontFace.h"
#include "text/FontMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

TEST(FontMap, FindsNamesWhateverTheirCaseAndReplacesMappings) {
  Ptr<FontMap> map = Ptr<FontMap>::Adopt(new FontMap);
  FontMapEntry out;
  EXPECT_FALSE(map->GetFontMapping("Arial", &out));  // empty map
  ASSERT_TRUE(map->MapFont("Arial", FontMapEntry{String("Liberation Sans"), 1.0f, 0x10}));
  ASSERT_TRUE(map->MapFont("$TitleFont", FontMapEntry{String("DejaVu Serif"), 1.25f, 0xA}));
  ASSERT_TRUE(map->MapFont("arial", FontMapEntry{String("DejaVu Sans"), 0.9f, 0x10}));
  struct Case {
    const char* name;
    const char* mapped;  // null: not mapped
    float scale;
    UInt32 flags;
  };
  const Case cases[] = {{"ARIAL", "DejaVu Sans", 0.9f, 0x10},
                        {"$titlefont", "DejaVu Serif", 1.25f, 0xA},
                        {"Arial Black", nullptr, 0, 0},
                        {"", nullptr, 0, 0}};
  for (const Case& c : cases) {
    const bool found = map->GetFontMapping(c.name, &out);
    ASSERT_EQ(found, c.mapped != nullptr) << c.name;
    if (!found) continue;
    EXPECT_STREQ(out.MappedName.ToCStr(), c.mapped) << c.name;
    EXPECT_EQ(out.ScaleFactor, c.scale) << c.name;
    EXPECT_EQ(out.MapFlags, c.flags) << c.name;
  }
}

TEST(FontLookup, StyleTextNamesBoldItalicAndDeviceOnly) {
  struct Case {
    UInt32 flags;
    const char* text;
  };
  const Case cases[] = {{0, ""},
                        {FF_CodePage_Ansi | FF_HasLayout, ""},
                        {FF_Bold, "[Bold]"},
                        {FF_Italic, "[Italic]"},
                        {FF_Bold | FF_Italic, "[Bold,Italic]"},
                        {FF_DeviceFont, "[Device]"},
                        {FF_DeviceFont | FF_Bold, "[Bold,Device]"},
                        {FF_DeviceFont | FF_Italic, "[Italic,Device]"},
                        {FF_DeviceFont | FF_Bold | FF_Italic | FF_NativeHinting, "[Bold,Italic,Device]"}};
  for (const Case& c : cases) EXPECT_STREQ(GetFontStyleText(c.flags), c.text) << c.flags;
}

TEST(FontLookup, SearchLogIndentsByThreeBlanksPerLevel) {
  StringBuffer buffer;
  FontSearchLog log(&buffer);
  EXPECT_TRUE(log.AddLine("Searching for font: \"Arial\" "));
  log.IndentLevel = 2;
  EXPECT_TRUE(log.AddLine("Font not found."));
  EXPECT_STREQ(buffer.ToCStr(), "Searching for font: \"Arial\" \n      Font not found.\n");
}

// The pieces searched, in order, when every search fails except one.
std::vector<std::string> Scan(const std::string& name, bool isList, const char* hit = nullptr) {
  std::vector<std::string> searched;
  ScanFontList(name.c_str(), isList, [&](const char* piece) {
    searched.push_back(piece);
    return hit && searched.back() == hit;
  });
  return searched;
}

TEST(FontLookup, ListScanSearchesPiecesInOrderUntilOneIsFound) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Scan("Arial,Verdana", true), (V{"Arial", "Verdana"}));
  EXPECT_EQ(Scan("Arial,Verdana", false), (V{"Arial,Verdana"}));
  EXPECT_EQ(Scan("Arial, Verdana", true), (V{"Arial", " Verdana"}));  // the blank stays
  EXPECT_EQ(Scan("A,B,C", true, "B"), (V{"A", "B"}));
  EXPECT_EQ(Scan("Solo", true), (V{"Solo"}));
  EXPECT_EQ(Scan(",", true), (V{"", ""}));
}

// 60 two-byte characters are 120 bytes, 64 are 128: the limit counts
// bytes, so a piece that fits in characters but not in the buffer is
// skipped rather than copied past it; the last piece is searched in place.
TEST(FontLookup, ListScanSkipsPiecesTooLongInBytesForTheBuffer) {
  std::string fits, tooLong;
  for (int i = 0; i < 63; ++i) fits += "\xC3\xA9";  // 126 bytes, 63 characters
  tooLong = fits + "\xC3\xA9";                       // 128 bytes, 64 characters
  using V = std::vector<std::string>;
  EXPECT_EQ(Scan(fits + ",Next", true), (V{fits, "Next"}));
  EXPECT_EQ(Scan(tooLong + ",Next", true), (V{"Next"}));
  EXPECT_EQ(Scan("Head," + tooLong + tooLong, true), (V{"Head", tooLong + tooLong}));
}

}  // namespace
