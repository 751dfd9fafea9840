// flash.media through the player program, headless (sound mixed and dropped):
// PlayMedia prints SoundTransform's values, channels that play nothing
// and never complete, loads that end in ioError, and the results of the
// members that only log; each of those logs its line once per call, and
// the names that leave the movie's folder are refused by the loader.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/PlayerRun.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_MOVIE_SOURCES_DIR) && defined(VYX_PLAYER_PATH)

class MediaMoviesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ReadText(kMovie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
    mRun = RunPlayer(VYX_PLAYER_PATH, mDir, {"--Headless", "--Trace", "--Frames", "4", kMovie});
  }

  const std::string kMovie = std::string(VYX_TEST_MOVIES_DIR) + "/PlayMedia.swf";
  Ambrel::Test::TempDir mDir{"vyx_media"};
  RunResult mRun;
};

TEST_F(MediaMoviesTest, TraceLinesMatchTheExpectedOnes) {
  EXPECT_EQ(mRun.Status, 0) << mRun.Err;
  EXPECT_EQ(mRun.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayMedia.expected")) << mRun.Err;
  EXPECT_EQ(mRun.Err.find("AddressSanitizer"), std::string::npos) << mRun.Err;
  EXPECT_EQ(mRun.Err.find("runtime error"), std::string::npos) << mRun.Err;
}

TEST_F(MediaMoviesTest, EachMemberThatOnlyLogsWritesItsLineOncePerCall) {
  const struct {
    const char* Member;
    size_t Calls;
  } cases[] = {
      {"SoundTransform::leftToLeftGet", 2},   {"SoundTransform::leftToRightGet", 1},
      {"SoundTransform::rightToLeftGet", 1},  {"SoundTransform::rightToRightGet", 1},
      {"SoundTransform::leftToLeftSet", 1},   {"SoundTransform::leftToRightSet", 1},
      {"SoundTransform::rightToLeftSet", 1},  {"SoundTransform::rightToRightSet", 1},
      {"Sound::id3Get", 1},                   {"Sound::isBufferingGet", 1},
      {"SoundChannel::leftPeakGet", 1},       {"SoundChannel::rightPeakGet", 1},
      {"SoundMixer::areSoundsInaccessible", 1}, {"SoundMixer::stopAll", 1},
      {"SoundMixer::computeSpectrum", 1},     {"Microphone::getMicrophone", 1},
      {"Camera::getCamera", 1},               {"Microphone::activityLevelGet", 1},
      {"Microphone::mutedGet", 1},            {"Microphone::nameGet", 1},
      {"Microphone::gainSet", 1},             {"Microphone::setSilenceLevel", 1},
      {"Camera::fpsGet", 1},                  {"Camera::widthGet", 1},
      {"Camera::setMode", 1},
  };
  size_t total = 0;
  for (const auto& c : cases) {
    const std::string line = std::string("The method ") + c.Member + "() is not implemented\n";
    EXPECT_EQ(Occurrences(mRun.Err, line), c.Calls) << line << mRun.Err;
    total += c.Calls;
  }
  EXPECT_EQ(Occurrences(mRun.Err, "is not implemented"), total) << mRun.Err;
}

TEST_F(MediaMoviesTest, NamesThatLeaveTheMoviesFolderAreRefused) {
  const char* const refused[] = {"'/etc/passwd'", "'../x.mp3'", "'http://127.0.0.1/x.mp3'"};
  for (const char* name : refused)
    EXPECT_EQ(Occurrences(mRun.Err, std::string("Loader refused path ") + name), 1u) << name << "\n" << mRun.Err;
  EXPECT_EQ(Occurrences(mRun.Err, "Loader refused path"), 3u) << mRun.Err;
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
