// Compares the definitions and the shapes that loading gives on every
// conformance movie with an independent reader (tests/tools/swf_info.py
// --shapes, one Python run writing one dump for all movies): the top-level
// character ids with their definition tags, every DefineShape's path
// records walked through the shape-data interface, and its bounds. The
// movies are found in $VYX_SHARED/conformance, else in
// ../shared/conformance next to the source tree.
#include "movie/load/ShapeDef.h"

#include "kernel/MemoryFile.h"
#include "movie/load/FileOpener.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/ZlibSupport.h"
#include "tests/movie/load/ConformanceLoad.h"
#include "tests/movie/load/ConformanceSupport.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

using Ambrel::Test::FindConformanceMovies;

// What the tool reported for one shape: its S line gives the fields, and the P, L and Q lines that
// follow go to Records as raw text. WalkShape prints the same text, so the two lists can be
// compared with ==.
struct ToolShape {
  int Code = 0;
  long Bounds[4] = {0, 0, 0, 0};  // x min, x max, y min, y max
  bool Corrupt = false;
  std::vector<std::string> Records;
};

// Definitions is a list, not a map, so an id defined twice stays visible twice; the test counts
// the uses and leaves such ids out.
struct ToolMovie {
  bool Refused = false;
  std::vector<std::pair<UInt32, int>> Definitions;
  std::set<UInt32> Imports;
  std::map<UInt32, ToolShape> Shapes;
};

// Reads the tool's dump: path -> what the tool found.
bool ReadDump(const std::vector<std::string>& lines, std::map<std::string, ToolMovie>* out) {
  // Cursors to the movie and shape that later lines belong to. They point into std::map nodes,
  // which stay in place when other entries are added.
  ToolMovie* movie = nullptr;
  ToolShape* shape = nullptr;
  for (const std::string& line : lines) {
    // substr(2) below throws on a string shorter than two characters, so blank and one-letter
    // lines are dropped first.
    if (line.size() < 2) continue;
    const char kind = line[0];
    std::istringstream fields(line.substr(2));
    if (kind == 'M') {
      movie = &(*out)[line.substr(2)];
      shape = nullptr;
    } else if (!movie) {
      // A line before the first M belongs to no movie. The whole dump is then rejected and the
      // test skips.
      return false;
    } else if (kind == 'X') {
      movie->Refused = true;
    } else if (kind == 'D') {
      UInt32 id;
      int code;
      fields >> id >> code;
      movie->Definitions.emplace_back(id, code);
      // Closes the current shape, so that a record line after another definition is not added to
      // the previous outline.
      shape = nullptr;
    } else if (kind == 'I') {
      UInt32 id;
      fields >> id;
      movie->Imports.insert(id);
    } else if (kind == 'S') {
      UInt32 id;
      ToolShape info;
      int corrupt;
      fields >> id >> info.Code >> info.Bounds[0] >> info.Bounds[1] >> info.Bounds[2] >> info.Bounds[3] >> corrupt;
      info.Corrupt = corrupt != 0;
      // Points at the copy stored in the map, not at the local info, because the record lines
      // still to come are appended through it. A repeated id replaces the earlier shape.
      shape = &(movie->Shapes[id] = info);
    } else if (shape) {
      shape->Records.push_back(line);
    }
  }
  return true;
}

// Rounds to the nearest whole twip, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
long Twips(float v) { return std::lround(v); }

// The walk as the tool prints it; extends *tight by the exact bounds of
// every edge.
std::vector<std::string> WalkShape(const Render::ShapeDataBase* shape, Render::RectF* tight) {
  std::vector<std::string> lines;
  auto extend = [tight](float x, float y) {
    tight->x1 = std::min(tight->x1, x);
    tight->x2 = std::max(tight->x2, x);
    tight->y1 = std::min(tight->y1, y);
    tight->y2 = std::max(tight->y2, y);
  };
  Render::ShapePosInfo pos;
  float start[2], c[6];
  UInt32 styles[3];
  char text[160];
  // The cap on lines stops a walk that would not end. It is tested only between paths, so one long
  // path can still pass it.
  while (shape->ReadPathInfo(&pos, start, styles) != Render::kPath_End && lines.size() < 200000) {
    std::snprintf(text, sizeof text, "P %u %u %u %ld %ld", unsigned(styles[0]), unsigned(styles[1]),
                  unsigned(styles[2]), Twips(start[0]), Twips(start[1]));
    lines.push_back(text);
    float x = start[0], y = start[1];
    // The start counts even for a path without edges. x and y then follow the pen, because the
    // curve step below needs the point where each edge begins.
    extend(x, y);
    UInt32 edge;
    while ((edge = shape->ReadEdge(&pos, c)) != Render::kEdge_End) {
      if (edge == Render::kEdge_Line) {
        std::snprintf(text, sizeof text, "L %ld %ld", Twips(c[0]), Twips(c[1]));
        extend(c[0], c[1]);
        x = c[0];
        y = c[1];
      } else {
        std::snprintf(text, sizeof text, "Q %ld %ld %ld %ld", Twips(c[0]), Twips(c[1]), Twips(c[2]), Twips(c[3]));
        // The curve's extremes: where each coordinate's derivative is 0.
        const float p0[2] = {x, y}, ctl[2] = {c[0], c[1]}, p1[2] = {c[2], c[3]};
        // Solves the zero derivative per axis, t = (p0 - ctl) / (p0 - 2 ctl + p1). With p0 = 0,
        // ctl = 100 and p1 = 0, den is -200, t is 0.5 and the curve reaches 50, not the control
        // point's 100.
        for (int k = 0; k < 2; ++k) {
          const float den = p0[k] - 2 * ctl[k] + p1[k];
          // With den 0 the coordinate changes linearly along the curve, so its two end points
          // already bound it.
          if (den == 0) continue;
          const float t = (p0[k] - ctl[k]) / den;
          // Extremes outside the open interval are not on the drawn piece. The negated form also
          // skips a NaN.
          if (!(t > 0 && t < 1)) continue;
          const float u = 1 - t;
          extend(u * u * p0[0] + 2 * u * t * ctl[0] + t * t * p1[0], u * u * p0[1] + 2 * u * t * ctl[1] + t * t * p1[1]);
        }
        extend(c[2], c[3]);
        x = c[2];
        y = c[3];
      }
      lines.push_back(text);
    }
  }
  return lines;
}

// Each side of inner may pass outer by up to slack: with slack 1, a left edge of -10.5 passes
// against -10 and -11.5 does not.
bool Inside(const Render::RectF& inner, const Render::RectF& outer, float slack) {
  return inner.x1 >= outer.x1 - slack && inner.x2 <= outer.x2 + slack && inner.y1 >= outer.y1 - slack &&
         inner.y2 <= outer.y2 + slack;
}

}  // namespace

TEST(ShapeConformance, DefinitionsAndShapesMatchIndependentReader) {
  std::string sourceDir, why;
  std::vector<std::string> movies;
  if (!FindConformanceMovies(&sourceDir, &movies, &why)) GTEST_SKIP() << why;

  std::vector<std::string> lines;
  std::map<std::string, ToolMovie> expected;
  // ReadDump runs only when the tool ran. Either failure skips the test, since there is then
  // nothing to compare with.
  const bool dumped = Ambrel::Test::RunSwfInfoDump(sourceDir, "--shapes", movies, &lines) && ReadDump(lines, &expected);
  if (!dumped) GTEST_SKIP() << "python3 could not run tests/tools/swf_info.py --shapes";

  Ambrel::Test::ConformanceLoader loader;
  ASSERT_TRUE(loader.Init());
  // Declared after loader, so it is destroyed first, while the log it points to still exists.
  GlobalLogScope scope(&loader.GetLog());

  int movieCount = 0, shapeCount = 0, pathCount = 0, mismatches = 0;
  auto fail = [&mismatches](const std::string& path, const std::string& what) {
    // Only the first 20 mismatches are printed, but the count goes on and the check at the end
    // reports the total.
    if (++mismatches <= 20) ADD_FAILURE() << path << ": " << what;
  };
  for (const std::string& path : movies) {
    auto it = expected.find(path);
    ASSERT_NE(it, expected.end()) << "tool printed nothing for " << path;
    const ToolMovie& want = it->second;
    if (want.Refused) continue;
    Ptr<MovieData> movieData = loader.Load(path);
    if (!movieData) {
      fail(path, "header refused");
      continue;
    }
    ++movieCount;
    MovieDataContent* content = movieData->GetContent();

    // Definitions: each shape id is a shape; every id we hold was defined
    // or imported by a top-level tag.
    std::map<UInt32, int> codes, uses;
    for (const auto& d : want.Definitions) {
      // For an id defined more than once this keeps the last tag, and uses tells the checks below
      // to leave that id alone.
      codes[d.first] = d.second;
      ++uses[d.first];
    }
    std::ostringstream diff;
    for (const auto& d : want.Definitions) {
      if (uses[d.first] != 1 || want.Imports.count(d.first)) continue;
      ResourceHandle handle;
      const bool found = content->GetResourceHandle(d.first, &handle);
      const bool isShapeTag = d.second == 2 || d.second == 22 || d.second == 32 || d.second == 83;
      if (isShapeTag && (!found || !handle.GetResource() ||
                         handle.GetResource()->GetResourceTypeCode() != kResourceType_ShapeDef))
        diff << " shape " << d.first << " (tag " << d.second << ") not registered as a shape;";
    }
    content->ForEachCharacter([&](UInt32 id, const ResourceHandle&) {
      // Ids in SWF tags are 16 bits wide, so a larger one cannot have come from a tag and is not
      // looked up.
      if (id < 0x10000 && !codes.count(id) && !want.Imports.count(id)) diff << " id " << id << " defined by no tag;";
    });

    for (const auto& s : want.Shapes) {
      if (uses[s.first] != 1 || want.Imports.count(s.first)) continue;
      ResourceHandle handle;
      // Not reported here, as the loop over Definitions checks registration. The type test must
      // precede the static_cast below.
      if (!content->GetResourceHandle(s.first, &handle) || !handle.GetResource() ||
          handle.GetResource()->GetResourceTypeCode() != kResourceType_ShapeDef)
        continue;
      ++shapeCount;
      const ShapeCharacterDef* shape = static_cast<const ShapeCharacterDef*>(handle.GetResource());
      const Render::ShapeDataBase* data = shape->GetShapeData();
      Render::RectF tight = Render::EmptyBoundsRect();
      std::vector<std::string> got = WalkShape(data, &tight);
      pathCount += int(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l[0] == 'P'; }));
      if (got != s.second.Records) {
        // Finds the first differing record. If the loader gives 5 records that equal the first 5
        // of the tool's 7, i ends at 5 and the message shows '(end)' against the tool's sixth.
        size_t i = 0;
        while (i < got.size() && i < s.second.Records.size() && got[i] == s.second.Records[i]) ++i;
        diff << " shape " << s.first << " record " << i << ": got '" << (i < got.size() ? got[i] : "(end)")
             << "', tool '" << (i < s.second.Records.size() ? s.second.Records[i] : "(end)") << "' (" << got.size()
             << " vs " << s.second.Records.size() << " records);";
        // The bounds of an outline that is already wrong would only add noise.
        continue;
      }
      // Without a path, tight was never extended and has no meaningful sides to test.
      if (got.empty()) continue;
      // The tool lists both x values before the y values, while RectF takes x1, y1, x2, y2; hence
      // the order 0, 2, 1, 3.
      const Render::RectF tagBounds(float(s.second.Bounds[0]), float(s.second.Bounds[2]), float(s.second.Bounds[1]),
                                    float(s.second.Bounds[3]));
      Render::RectF computed;
      ComputeShapeBounds(data, &computed);
      // Edge bounds lie within ShapeBounds (which add half line widths);
      // ComputeShapeBounds is a bound of them (control points included).
      if (!Inside(tight, tagBounds, 1.0f))
        diff << " shape " << s.first << " edges " << tight.x1 << "," << tight.y1 << "," << tight.x2 << "," << tight.y2
             << " outside ShapeBounds;";
      // Tests containment only: control points can make the computed box larger than the edges.
      // The small slack allows for float rounding.
      if (!Inside(tight, computed, 0.01f))
        diff << " shape " << s.first << " ComputeShapeBounds " << computed.x1 << "," << computed.y1 << ","
             << computed.x2 << "," << computed.y2 << " misses edges;";
    }
    // All differences of a movie go into one failure, so mismatches counts movies, not shapes.
    if (!diff.str().empty()) fail(path, diff.str());
  }
  EXPECT_EQ(mismatches, 0);
  // Without this, a run in which every movie was refused by the tool would pass without comparing
  // anything.
  EXPECT_GT(movieCount, 0);
  RecordProperty("movies", movieCount);
  RecordProperty("shapes", shapeCount);
  RecordProperty("paths", pathCount);
  std::printf("[ shapes  ] %d movies, %d shapes, %d paths compared\n", movieCount, shapeCount, pathCount);
}
