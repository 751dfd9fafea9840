// Damaged movies beside the repository (a tag or header length that lies
// about its size) through the player program: each run ends on its own
// within the time limit with status 0 or 1, never by a signal or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/app/PlayerRun.h"
#include "tests/support/FileNames.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_PLAYER_PATH) && defined(VYX_HOSTILE_DIR)

class HostileMoviesTest : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileMoviesTest, PlayingEndsWithoutHangOrSignal) {
  Ambrel::Test::TempDir dir("vyx_hostile");
  const std::string movie = std::string(VYX_HOSTILE_DIR) + "/" + GetParam();
  // timeout(1) answers 124 when the limit is hit and 128 + n for signal n.
  const RunResult r = RunPlayer("/usr/bin/timeout", dir,
                                {"120", VYX_PLAYER_PATH, "--Headless", "--Trace", "--Frames", "5", movie});
  EXPECT_TRUE(r.Status == 0 || r.Status == 1) << "status " << r.Status << "\n" << r.Err.substr(0, 2000);
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.size() - 4);
  std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Movies, HostileMoviesTest, ::testing::ValuesIn(Ambrel::Test::FileNamesIn(VYX_HOSTILE_DIR, "", ".swf")), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileMoviesTest);

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
