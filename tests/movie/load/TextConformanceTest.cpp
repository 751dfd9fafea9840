// Compares the text definitions that loading gives on every conformance
// movie with an independent reader (tests/tools/swf_info.py --texts): each
// DefineText's glyph runs and glyph count, each DefineEditText's font id
// and flag word, and that every text id is registered with its type. Ids
// defined twice or also imported are left out. The movies are found as for
// the shape comparison.
#include "movie/load/EditTextDef.h"
#include "movie/load/StaticTextDef.h"
#include "tests/movie/load/ConformanceLoad.h"
#include "tests/movie/load/ConformanceSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

struct ToolText {
  char Kind = 0;  // 'T' static, 'E' edit, 'F' font
  int Code = 0;
  UInt32 Runs = 0, Glyphs = 0;     // static texts
  UInt32 FontId = 0, Flags = 0;    // edit texts
};

struct ToolMovie {
  bool Refused = false;
  std::map<UInt32, ToolText> Texts;
  std::map<UInt32, int> Uses;
  std::set<UInt32> Imports;
};

bool ReadDump(const std::vector<std::string>& lines, std::map<std::string, ToolMovie>* out) {
  ToolMovie* movie = nullptr;
  for (const std::string& line : lines) {
    if (line.size() < 2) continue;
    const char kind = line[0];
    std::istringstream fields(line.substr(2));
    if (kind == 'M') {
      movie = &(*out)[line.substr(2)];
      continue;
    }
    if (!movie) return false;
    UInt32 id = 0;
    ToolText t;
    t.Kind = kind;
    if (kind == 'X') {
      movie->Refused = true;
    } else if (kind == 'I') {
      fields >> id;
      movie->Imports.insert(id);
    } else if (kind == 'T' || kind == 'E' || kind == 'F') {
      fields >> id;
      if (kind == 'T') fields >> t.Code >> t.Runs >> t.Glyphs;
      if (kind == 'E') fields >> t.FontId >> t.Flags;
      if (kind == 'F') fields >> t.Code;
      movie->Texts[id] = t;
      ++movie->Uses[id];
    }
  }
  return true;
}

}  // namespace

TEST(TextConformance, TextDefinitionsMatchIndependentReader) {
  std::string sourceDir, why;
  std::vector<std::string> movies;
  if (!Ambrel::Test::FindConformanceMovies(&sourceDir, &movies, &why)) GTEST_SKIP() << why;
  std::vector<std::string> lines;
  std::map<std::string, ToolMovie> expected;
  if (!Ambrel::Test::RunSwfInfoDump(sourceDir, "--texts", movies, &lines) || !ReadDump(lines, &expected))
    GTEST_SKIP() << "python3 could not run tests/tools/swf_info.py --texts";

  Ambrel::Test::ConformanceLoader loader;
  ASSERT_TRUE(loader.Init());
  GlobalLogScope scope(&loader.GetLog());
  int staticCount = 0, editCount = 0, mismatches = 0;
  for (const std::string& path : movies) {
    auto it = expected.find(path);
    ASSERT_NE(it, expected.end()) << "tool printed nothing for " << path;
    const ToolMovie& want = it->second;
    if (want.Refused || want.Texts.empty()) continue;
    Ptr<MovieData> movieData = loader.Load(path);
    if (!movieData) {
      ADD_FAILURE() << path << ": header refused";
      continue;
    }
    MovieDataContent* content = movieData->GetContent();
    std::ostringstream diff;
    for (const auto& entry : want.Texts) {
      const UInt32 id = entry.first;
      const ToolText& t = entry.second;
      if (t.Kind == 'F' || want.Uses.at(id) != 1 || want.Imports.count(id)) continue;
      ResourceHandle handle;
      ResourceBase* r = content->GetResourceHandle(id, &handle) ? handle.GetResource() : nullptr;
      const UInt32 type = t.Kind == 'T' ? kResourceType_StaticTextDef : kResourceType_EditTextDef;
      if (!r || r->GetResourceTypeCode() != type) {
        diff << " text " << id << " (" << t.Kind << ") not registered with its type;";
        continue;
      }
      if (t.Kind == 'T') {
        ++staticCount;
        const auto& records = static_cast<StaticTextDef*>(r)->GetRecords();
        UInt32 glyphs = 0;
        for (const StaticTextRecord& rec : records) glyphs += UInt32(rec.Glyphs.GetSize());
        if (records.GetSize() != t.Runs || glyphs != t.Glyphs)
          diff << " static text " << id << ": " << records.GetSize() << " runs, " << glyphs << " glyphs, tool "
               << t.Runs << ", " << t.Glyphs << ";";
      } else {
        ++editCount;
        const EditTextCharacterDef* e = static_cast<EditTextCharacterDef*>(r);
        if (e->FontId != t.FontId || e->Flags != t.Flags)
          diff << " edit text " << id << ": font " << e->FontId << " flags 0x" << std::hex << e->Flags
               << ", tool " << std::dec << t.FontId << " 0x" << std::hex << t.Flags << std::dec << ";";
      }
    }
    if (!diff.str().empty() && ++mismatches <= 20) ADD_FAILURE() << path << ":" << diff.str();
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(staticCount + editCount, 0);
  std::printf("[ texts   ] %d static and %d edit texts compared\n", staticCount, editCount);
}
