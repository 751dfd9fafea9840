// flash.system through the player program: PlaySystem prints the
// player's identity, the view's size and the locale's language, loads ABC
// code with Domain.load beside the movie (SystemLoadedCode.abc) and ends
// the run with System.exit; each member that only logs writes its line
// once, and the refused Domain.load names are logged by the loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/PlayerRun.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_MOVIE_SOURCES_DIR) && defined(VYX_PLAYER_PATH)

class SystemMoviesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ReadText(kMovie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  }
  RunResult Play(const std::string& locale) {
    // More frames than the movie lives: System.exit ends the run after its frame.
    return RunPlayer(VYX_PLAYER_PATH, mDir, {"--Headless", "--Trace", "--Frames", "6", "--Size", "640x480", kMovie},
                     {"LC_ALL=" + locale});
  }

  const std::string kMovie = std::string(VYX_TEST_MOVIES_DIR) + "/PlaySystem.swf";
  Ambrel::Test::TempDir mDir{"vyx_system"};
};

TEST_F(SystemMoviesTest, TraceLinesMatchTheExpectedOnes) {
  const RunResult r = Play("de_DE.UTF-8");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlaySystem.expected")) << r.Err;
  EXPECT_EQ(r.Err.find("AddressSanitizer"), std::string::npos) << r.Err;
}

TEST_F(SystemMoviesTest, LanguageFollowsTheLocale) {
  const struct {
    const char* Locale;
    const char* Line;
  } cases[] = {{"fr_CA.UTF-8", "language fr\n"}, {"C", "language en\n"}};
  for (const auto& c : cases) {
    const RunResult r = Play(c.Locale);
    EXPECT_EQ(Occurrences(r.Out, c.Line), 1u) << c.Locale << "\n" << r.Out;
  }
}

TEST_F(SystemMoviesTest, EachMemberThatOnlyLogsWritesItsLineOnce) {
  const RunResult r = Play("C");
  const char* const lines[] = {
      "The method class_::System::imeGet() is not implemented\n",
      "The method class_::System::pause() is not implemented\n",
      "The method class_::System::resume() is not implemented\n",
      "The method class_::System::setClipboard() is not implemented\n",
      "The method class_::Capabilities::screenColorGet() is not implemented\n",
      "The method class_::Capabilities::serverStringGet() is not implemented\n",
      "The method class_::Capabilities::screenDPIGet() is not implemented\n",
      "The method class_::Capabilities::pixelAspectRatioGet() is not implemented\n",
      "The method class_::Capabilities::avHardwareDisableGet() is not implemented\n",
      "The method class_::Capabilities::hasAccessibilityGet() is not implemented\n",
      "The method class_::Capabilities::hasAudioGet() is not implemented\n",
      "The method class_::Capabilities::hasAudioEncoderGet() is not implemented\n",
      "The method class_::Capabilities::hasEmbeddedVideoGet() is not implemented\n",
      "The method class_::Capabilities::hasMP3Get() is not implemented\n",
      "The method class_::Capabilities::hasPrintingGet() is not implemented\n",
      "The method class_::Capabilities::hasScreenBroadcastGet() is not implemented\n",
      "The method class_::Capabilities::hasScreenPlaybackGet() is not implemented\n",
      "The method class_::Capabilities::hasStreamingAudioGet() is not implemented\n",
      "The method class_::Capabilities::hasStreamingVideoGet() is not implemented\n",
      "The method class_::Capabilities::hasTLSGet() is not implemented\n",
      "The method class_::Capabilities::hasVideoEncoderGet() is not implemented\n",
      "The method class_::Capabilities::localFileReadDisableGet() is not implemented\n",
      "The method class_::SecurityDomain::currentDomainGet() is not implemented\n",
      "The method class_::IME::doConversion() is not implemented\n",
      "The method class_::IME::setCompositionString() is not implemented\n",
      // The VM's shared stub.
      "The method allowDomain() is not implemented\n",
      // Domain.load's refusals.
      "Loader refused path '../x.abc' of an untrusted movie",
      "Loader refused path '/etc/passwd' of an untrusted movie",
  };
  for (const char* line : lines) EXPECT_EQ(Occurrences(r.Err, line), 1u) << line << r.Err;
  // The members that answer no longer log.
  for (const char* member : {"languageGet", "screenResolutionXGet", "screenResolutionYGet", "versionGet"})
    EXPECT_EQ(Occurrences(r.Err, member), 0u) << member;
  // The loaded code's entry script never ran.
  EXPECT_EQ(Occurrences(r.Out, "SystemLoadedCode main ran"), 0u);
}

// A file past the limit is refused before it is read: false, logged.
TEST_F(SystemMoviesTest, AFileLargerThanTheLimitLoadsAsFalse) {
  for (const char* name : {"PlaySystem.swf", "SystemLoadedCode.abc", "data.txt"}) {
    const std::string bytes = ReadText(std::string(VYX_TEST_MOVIES_DIR) + "/" + name);
    ASSERT_FALSE(mDir.Write(name, bytes.data(), bytes.size()).empty()) << name;
  }
  std::filesystem::resize_file(mDir.Write("huge.abc", "", 0), (16u << 20) + 1);
  const RunResult r = RunPlayer(VYX_PLAYER_PATH, mDir, {"--Headless", "--Trace", "--Frames", "1", "PlaySystem.swf"});
  EXPECT_EQ(Occurrences(r.Out, "load(huge.abc) -> returned false\n"), 1u) << r.Out;
  EXPECT_EQ(Occurrences(r.Err, "huge.abc' has 16777217 bytes, more than 16777216"), 1u) << r.Err;
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
