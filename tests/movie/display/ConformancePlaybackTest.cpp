// Every conformance movie (found in $VYX_SHARED/conformance, else in
// ../shared/conformance next to the source tree) loads, gets its instance
// with the test script root and plays ten frames with captures. LZMA
// movies ("ZWS") are refused by the loader and only counted.
#include "movie/display/MovieImpl.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/load/ConformanceSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr UInt32 kFrames = 10;

bool IsLzmaMovie(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char sig[3] = {0, 0, 0};
  const bool ok = std::fread(sig, 1, 3, f) == 3;
  std::fclose(f);
  return ok && sig[0] == 'Z' && sig[1] == 'W' && sig[2] == 'S';
}

}  // namespace

TEST(ConformancePlayback, EveryMovieLoadsAndPlaysTenFrames) {
  std::string sourceDir, why;
  std::vector<std::string> movies;
  if (!Ambrel::Test::FindConformanceMovies(&sourceDir, &movies, &why)) GTEST_SKIP() << why;

  int played = 0, lzma = 0, failed = 0, withChildren = 0;
  for (const std::string& path : movies) {
    Vyx::Test::CheckedMovieFixture f;
    if (!f.LoadFileAndPlay(path.c_str())) {
      if (!f.GetDef() && IsLzmaMovie(path)) ++lzma;
      else if (++failed <= 20)
        ADD_FAILURE() << path << (f.GetDef() ? ": the script root refused the definition" : ": does not load");
      continue;
    }
    f.Start(true);
    f.Step(kFrames, true);
    ++played;
    if (f.GetScriptRoot()->CreatedTotal) ++withChildren;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GT(played, 0);
  RecordProperty("played", played);
  RecordProperty("with_children", withChildren);
  RecordProperty("refused_lzma", lzma);
}
