// SharedObject through the player program: PlaySharedObject runs twice
// against one data folder (XDG_DATA_HOME), the second run reading what
// the first flushed, and once where no save folder can be made.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/PlayerRun.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_MOVIE_SOURCES_DIR) && defined(VYX_PLAYER_PATH)

const std::string kMovie = std::string(VYX_TEST_MOVIES_DIR) + "/PlaySharedObject.swf";

std::string Expected(const char* name) { return ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/" + name); }

RunResult Play(const Ambrel::Test::TempDir& dir, const std::string& dataHome) {
  return RunPlayer(VYX_PLAYER_PATH, dir, {"--Headless", "--Trace", "--Frames", "1", kMovie},
                   {"XDG_DATA_HOME=" + dataHome});
}

TEST(SharedObjectMoviesTest, ASecondRunReadsWhatTheFirstFlushed) {
  if (ReadText(kMovie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_sharedobject");
  const std::string library = dir.PathOf("data/vyxplayer/Library/");
  const RunResult first = Play(dir, dir.PathOf("data"));
  EXPECT_EQ(first.Status, 0) << first.Err;
  EXPECT_EQ(first.Out, Expected("PlaySharedObject.expected")) << first.Err;
  // The default path "null" and a null path (empty) name two files.
  EXPECT_NE(ReadText(library + "null_save.sox").find("value=\"no path\""), std::string::npos);
  EXPECT_NE(ReadText(library + "save.sox").find("value=\"null path\""), std::string::npos);

  const RunResult second = Play(dir, dir.PathOf("data"));
  EXPECT_EQ(second.Status, 0) << second.Err;
  EXPECT_EQ(second.Out, Expected("PlaySharedObject.second.expected")) << second.Err;
  EXPECT_EQ(second.Err, "");
  // The second run's flush writes each reloaded leaf with its first run's kind.
  const std::string save = ReadText(library + "null_corvellan.sox");
  for (const char* leaf :
       {"<number name=\"n\" value=\"1.250000\"/>", "<int name=\"i\" value=\"-3\"/>",
        "<uint name=\"u\" value=\"4000000000\"/>", "<boolean name=\"b\" value=\"true\"/>",
        "<string name=\"s\" value=\"x\"/>", "<null name=\"z\"/>", "<undefined name=\"w\"/>"})
    EXPECT_NE(save.find(leaf), std::string::npos) << leaf << "\n" << save;
}

TEST(SharedObjectMoviesTest, FlushRaises1501WhenNoSaveFolderCanBeMade) {
  if (ReadText(kMovie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_sharedobject");
  // The player's data folder is a file: its Library folder cannot be made.
  const std::string blocker = dir.Write("vyxplayer", "x", 1);
  ASSERT_FALSE(blocker.empty());
  const RunResult r = Play(dir, dir.GetPath());
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::string expected = Expected("PlaySharedObject.expected");
  for (size_t at = 0; (at = expected.find("-> flushed\n", at)) != std::string::npos;)
    expected.replace(at, 11, "-> error 1501\n");
  EXPECT_EQ(r.Out, expected) << r.Err;
  EXPECT_NE(r.Err.find("Save store: cannot make the folder"), std::string::npos) << r.Err;
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
