// Compares the text definitions that loading gives on every conformance
// movie with an independent reader (tests/tools/swf_info.py --texts): each
// DefineText's glyph runs and glyph count, each DefineEditText's font id
// and flag word, and that every text id is registered with its type. Ids
// defined twice or also imported are left out. The movies are found as for
// the shape comparison.
#include "movie/load/EditTextDef.h"
#include "movie/load/StaticTextDef.h"
#include "tests/movie/load/TextDump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

using namespace Ambrel;
using namespace Ambrel::Vyx;

TEST(TextConformance, TextDefinitionsMatchIndependentReader) {
  Ambrel::Test::ConformanceLoader loader;
  ASSERT_TRUE(loader.Init());
  int staticCount = 0, editCount = 0;
  auto check = [&](const Ambrel::Test::ToolMovie& want, MovieDataContent* content, std::ostringstream* diff) {
    for (const auto& entry : want.Texts) {
      const UInt32 id = entry.first;
      const Ambrel::Test::ToolText& t = entry.second;
      if (t.Kind == 'F' || want.Uses.at(id) != 1 || want.Imports.count(id)) continue;
      ResourceHandle handle;
      ResourceBase* r = content->GetResourceHandle(id, &handle) ? handle.GetResource() : nullptr;
      const UInt32 type = t.Kind == 'T' ? kResourceType_StaticTextDef : kResourceType_EditTextDef;
      if (!r || r->GetResourceTypeCode() != type) {
        *diff << " text " << id << " (" << t.Kind << ") not registered with its type;";
        continue;
      }
      if (t.Kind == 'T') {
        ++staticCount;
        const auto& records = static_cast<StaticTextDef*>(r)->GetRecords();
        UInt32 glyphs = 0;
        for (const StaticTextRecord& rec : records) glyphs += UInt32(rec.Glyphs.GetSize());
        if (records.GetSize() != t.Runs || glyphs != t.Glyphs)
          *diff << " static text " << id << ": " << records.GetSize() << " runs, " << glyphs << " glyphs, tool "
                << t.Runs << ", " << t.Glyphs << ";";
      } else {
        ++editCount;
        const EditTextCharacterDef* e = static_cast<EditTextCharacterDef*>(r);
        if (e->FontId != t.FontId || e->Flags != t.Flags)
          *diff << " edit text " << id << ": font " << e->FontId << " flags 0x" << std::hex << e->Flags
                << ", tool " << std::dec << t.FontId << " 0x" << std::hex << t.Flags << std::dec << ";";
      }
    }
  };
  std::string why;
  const int mismatches = Ambrel::Test::CompareWithTextDump(&loader, check, &why);
  if (mismatches < 0) GTEST_SKIP() << why;
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(staticCount + editCount, 0);
  std::printf("[ texts   ] %d static and %d edit texts compared\n", staticCount, editCount);
}
