// Test support: the text dump of tests/tools/swf_info.py --texts, per
// movie: its text and font definitions, how often each id is defined, and
// the imported ids; and the loop that loads each conformance movie to
// compare it with the dump. Test code only.
#ifndef AMBREL_TESTS_MOVIE_LOAD_TEXTDUMP_H
#define AMBREL_TESTS_MOVIE_LOAD_TEXTDUMP_H

#include "kernel/Types.h"
#include "movie/load/MovieData.h"
#include "tests/movie/load/ConformanceLoad.h"
#include "tests/movie/load/ConformanceSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Ambrel {
namespace Test {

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

// Adds the dump's movies to *out; false when a line comes before the first
// movie.
inline bool ReadTextDump(const std::vector<std::string>& lines, std::map<std::string, ToolMovie>* out) {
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

// Loads through loader every conformance movie in which the tool found
// texts or fonts and calls check(want, content, &diff), which writes what
// differs into the ostringstream diff; a movie with a difference (or a
// refused header) fails, naming the movie (the first 20 of them). The
// number of movies that differed, or -1 with *why set when the movies or
// the tool are missing.
template <typename Check>
int CompareWithTextDump(ConformanceLoader* loader, Check check, std::string* why) {
  std::string sourceDir;
  std::vector<std::string> movies;
  if (!FindConformanceMovies(&sourceDir, &movies, why)) return -1;
  std::vector<std::string> lines;
  std::map<std::string, ToolMovie> expected;
  if (!RunSwfInfoDump(sourceDir, "--texts", movies, &lines) || !ReadTextDump(lines, &expected)) {
    *why = "python3 could not run tests/tools/swf_info.py --texts";
    return -1;
  }
  GlobalLogScope scope(&loader->GetLog());
  int mismatches = 0;
  for (const std::string& path : movies) {
    auto it = expected.find(path);
    if (it == expected.end()) {
      ADD_FAILURE() << "tool printed nothing for " << path;
      ++mismatches;
      continue;
    }
    const ToolMovie& want = it->second;
    if (want.Refused || want.Texts.empty()) continue;
    Ptr<Vyx::MovieData> movieData = loader->Load(path);
    std::ostringstream diff;
    if (!movieData) diff << " header refused";
    else check(want, movieData->GetContent(), &diff);
    if (!diff.str().empty() && ++mismatches <= 20) ADD_FAILURE() << path << ":" << diff.str();
  }
  return mismatches;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_TEXTDUMP_H
