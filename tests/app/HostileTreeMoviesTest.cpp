// The reproducers of deep and wide display trees beside the repository
// (../shared/hostile/turn3): each ends on its own within its limit, with
// status 0 and the lines it must print. The limits are those of the
// Release player; the sanitizer build, ten to twenty times slower in the
// script and display code throughout, gets ten times as long.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/PlayerRun.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_PLAYER_PATH) && defined(VYX_HOSTILE_DIR)

struct TreeMovie {
  const char* File;
  double LimitSeconds;
  int Lines;  // lines printed, at least
};

const TreeMovie kTreeMovies[] = {
    {"deep-tree-bounds-60k.swf", 5, 3},
    {"deep-tree-exit-50k.swf", 5, 2},
    {"wide-container-160k.swf", 3, 7},
};

class HostileTreeMoviesTest : public ::testing::TestWithParam<TreeMovie> {};

TEST_P(HostileTreeMoviesTest, EndsWithinItsLimitAndPrintsItsLines) {
  const TreeMovie& m = GetParam();
  const std::string movie = std::string(VYX_HOSTILE_DIR) + "/turn3/" + m.File;
  if (ReadText(movie).empty()) GTEST_SKIP() << movie << " is missing";
#ifdef VYX_SANITIZE
  const double limit = m.LimitSeconds * 10;
#else
  const double limit = m.LimitSeconds;
#endif
  Ambrel::Test::TempDir dir("vyx_hostile_tree");
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = RunPlayer("/usr/bin/timeout", dir,
                                {"120", VYX_PLAYER_PATH, "--Headless", "--Trace", "--Frames", "2", movie});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.Status, 0) << r.Err.substr(0, 2000);
  EXPECT_LE(seconds, limit);
  int lines = 0;
  for (char c : r.Out) lines += c == '\n';
  if (!r.Out.empty() && r.Out.back() != '\n') ++lines;
  EXPECT_GE(lines, m.Lines) << r.Out;
  EXPECT_EQ(r.Out.find("Error"), std::string::npos) << r.Out;
}

std::string TestName(const ::testing::TestParamInfo<TreeMovie>& info) {
  std::string name = info.param.File;
  name = name.substr(0, name.size() - 4);
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Turn3, HostileTreeMoviesTest, ::testing::ValuesIn(kTreeMovies), TestName);

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
