// The reproducer movies of ../shared/hostile/turn3 through the player
// program, each with the command line, folder set-up and time limit that
// its README row gives, and a check of what a mended player does. Rows
// whose mend has not landed yet are listed with Mended false and skip
// (VYX_HOSTILE_ALL=1 runs them too); every movie of the folder must have
// a row.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/PlayerRun.h"
#include "tests/support/FileNames.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_PLAYER_PATH) && defined(VYX_HOSTILE_DIR)

// The README's limits are for the Release player. Here they only guard
// against hangs: the sanitizer build, ten to thirty times slower in the
// script and display code (the 160k-child container: 2.4 s Release, 60 s
// here on an idle machine), runs beside the other tests of a parallel
// ctest, which can slow it as much again (up to 131 s seen).
constexpr double kSlowdown = 60.0;
// The kills of a save loop land mid-save at the README's times stretched
// by this much, the sanitizer player's own slowdown.
constexpr double kKillSlowdown = 5.0;
// The resident size of the idle sanitizer player (about 490 MiB with a
// screenshot), which comes on top of the README's sizes.
constexpr long kIdleResidentKb = 512L * 1024;
// A row's script time limit is stretched by this much, the sanitizer
// player's own slowdown on bitmap calls, so that the limit and the time of
// one call keep the ratio they have in the Release player.
constexpr int kScriptTimeoutSlowdown = 8;
// A row without a limit of its own.
constexpr double kDefaultLimitSeconds = 60.0;

std::string Turn3Dir() { return std::string(VYX_HOSTILE_DIR) + "/turn3"; }

// How a row's run is set up.
enum class Setup {
  kPlain,       // the movie in place, run from the test's folder
  kFullDisk,    // --Screenshot into a folder whose files may not pass 64 KB
  kFontFolder,  // a copy in a folder that also holds the links a -> . and b -> .
  kLinkFolder,  // a copy in a folder holding link -> .., with secret.txt beside the folder
  kSaveFolder,  // XDG_DATA_HOME in the test's folder
  kKillLoop,    // kSaveFolder, the player killed mid-run again and again
};

struct Outcome {
  RunResult Run;
  double Seconds = 0;
  std::string Dir;  // the test's folder
};

using Check = void (*)(const Outcome&);

struct Row {
  const char* File;
  std::vector<std::string> Args;
  Setup Kind;
  double LimitSeconds;  // with the Release player
  bool Mended;          // false: the row waits for its mend
  Check Verify;
};

// Rows print as their file in test listings.
void PrintTo(const Row& row, std::ostream* os) { *os << row.File; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The entries of dir but "." and "..", sorted.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names = Ambrel::Test::FileNamesIn(dir, "", "");
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n == "." || n == ".."; }),
              names.end());
  return names;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void EndsNormally(const Outcome& o) { EXPECT_EQ(o.Run.Status, 0) << o.Run.Err.substr(0, 2000); }
void EndsWithoutSignal(const Outcome& o) {
  EXPECT_TRUE(o.Run.Status == 0 || o.Run.Status == 1) << "status " << o.Run.Status << "\n" << o.Run.Err.substr(0, 2000);
}

void CheckTranslateReentry(const Outcome& o) {
  EndsWithoutSignal(o);
  const std::vector<std::string> lines = Lines(o.Run.Out);
  const bool verifyError = Has(o.Run.Out + o.Run.Err, "VerifyError");
  EXPECT_TRUE(verifyError || (lines.size() == 7 && lines.front() == "S1 init" && lines.back() == "Main() done"))
      << o.Run.Out;
  EXPECT_FALSE(Has(o.Run.Out, "undefined")) << o.Run.Out;
}

void CheckNativeCallLoop(const Outcome& o) {
  EndsWithoutSignal(o);
  EXPECT_TRUE(Has(o.Run.Out + o.Run.Err, "1502")) << o.Run.Err.substr(0, 2000);
}

void CheckBitmapsPastCeiling(const Outcome& o) {
  EndsWithoutSignal(o);
  EXPECT_TRUE(Has(o.Run.Out, "caught MemoryError")) << o.Run.Out;
  EXPECT_TRUE(Has(o.Run.Out, ": 0 of ")) << o.Run.Out;
  // The 512 MiB ceiling and 64 MiB of slack over the idle player.
  EXPECT_LT(o.Run.PeakResidentKb, kIdleResidentKb + (512L + 64) * 1024) << "KiB";
}

void CheckFill(const Outcome& o) {
  EndsNormally(o);
  EXPECT_LT(o.Run.PeakResidentKb, kIdleResidentKb + 1024L * 1024) << "KiB";
}

void CheckDeepTree(const Outcome& o) {
  EndsNormally(o);
  EXPECT_FALSE(Has(o.Run.Out + o.Run.Err, "Error")) << o.Run.Out << o.Run.Err.substr(0, 2000);
}

void CheckWideContainer(const Outcome& o) {
  EndsNormally(o);
  EXPECT_EQ(Lines(o.Run.Out).size(), 7u) << o.Run.Out;
  EXPECT_FALSE(Has(o.Run.Out + o.Run.Err, "1502")) << o.Run.Out;
}

void CheckFullDisk(const Outcome& o) {
  EXPECT_EQ(o.Run.Status, 1);
  const std::vector<std::string> err = Lines(o.Run.Err);
  ASSERT_EQ(err.size(), 1u) << o.Run.Err;
  EXPECT_TRUE(Has(err[0], "write failed")) << err[0];
  EXPECT_TRUE(NamesIn(o.Dir + "/X").empty()) << "a partial screenshot or temporary file is left";
}

void CheckSymlink(const Outcome& o) {
  EndsNormally(o);
  EXPECT_TRUE(Has(o.Run.Out, "link/secret.txt -> IO_ERROR")) << o.Run.Out;
  EXPECT_TRUE(Has(o.Run.Out, "../secret.txt -> IO_ERROR")) << o.Run.Out;
  EXPECT_FALSE(Has(o.Run.Out, "read 7 chars")) << o.Run.Out;
}

void CheckFontFolder(const Outcome& o) {
  EndsNormally(o);
  EXPECT_EQ(NamesIn(o.Dir + "/F"), (std::vector<std::string>{"a", "b", "fontscan-hello.swf"}));
  EXPECT_TRUE(NamesIn(o.Dir + "/cache/fontconfig").empty()) << "font cache files were written";
}

// A missing local path is the text "null", unlike an explicit null or an
// empty one.
void CheckSaveNull(const Outcome& o) {
  EndsNormally(o);
  EXPECT_EQ(NamesIn(o.Dir + "/data/vyxplayer/Library"),
            (std::vector<std::string>{"emptypath.sox", "explicitnull.sox", "null_onearg.sox"}));
}

void CheckKillLoop(const Outcome& o) {
  EndsNormally(o);
  const std::string library = o.Dir + "/data/vyxplayer/Library";
  EXPECT_EQ(NamesIn(library), std::vector<std::string>{"null_flushloop.sox"}) << "temporary files are left";
  const std::string save = ReadText(library + "/null_flushloop.sox");
  EXPECT_TRUE(save.size() > 8 && save.compare(save.size() - 8, 8, "</data>\n") == 0) << save.substr(0, 200);
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"translate-reentry.swf", {"--Headless", "--Trace", "--Frames", "2"}, Setup::kPlain, kDefaultLimitSeconds, true,
       CheckTranslateReentry},
      {"deep-tree-bounds-60k.swf", {"--Headless", "--Trace", "--Frames", "2"}, Setup::kPlain, 5, true, CheckDeepTree},
      {"deep-tree-exit-50k.swf", {"--Headless", "--Frames", "2"}, Setup::kPlain, 5, true, CheckDeepTree},
      // --Trace shows the uncaught error.
      {"native-call-loop.swf", {"--Headless", "--Trace", "--Frames", "2", "--ScriptTimeout", "5"}, Setup::kPlain, 15,
       true, CheckNativeCallLoop},
      {"bitmaps-past-ceiling.swf",
       {"--Headless", "--Trace", "--Frames", "3", "--MemoryLimit", "512", "--Screenshot", "out.png"}, Setup::kPlain,
       kDefaultLimitSeconds, true, CheckBitmapsPastCeiling},
      {"filter-huge-distance.swf", {"--Headless", "--Frames", "3", "--Screenshot", "out.png"}, Setup::kPlain, 30, true,
       EndsNormally},
      {"filter-blur-255-q15.swf", {"--Headless", "--Frames", "3", "--Screenshot", "out.png"}, Setup::kPlain, 10, true,
       EndsNormally},
      {"fill-20k-crossing-edges.swf", {"--Headless", "--Frames", "3", "--Screenshot", "out.png"}, Setup::kPlain, 10,
       true, CheckFill},
      {"wide-container-160k.swf", {"--Headless", "--Trace", "--Frames", "2"}, Setup::kPlain, 3, true,
       CheckWideContainer},
      {"settimeout-40k-chains.swf", {"--Headless", "--Frames", "4"}, Setup::kPlain, 2, true, EndsNormally},
      {"screenshot-noise.swf", {"--Headless", "--Frames", "2", "--Size", "1000x1000", "--Screenshot", "X/x.png"},
       Setup::kFullDisk, kDefaultLimitSeconds, true, CheckFullDisk},
      {"fontscan-hello.swf", {"--Headless", "--Frames", "1"}, Setup::kFontFolder, 2, true, CheckFontFolder},
      {"symlink-read.swf", {"--Headless", "--Trace", "--Frames", "3", "--NoDeviceFonts"}, Setup::kLinkFolder,
       kDefaultLimitSeconds, true, CheckSymlink},
      {"save-flush-every-frame.swf", {"--Headless", "--Frames", "1000000"}, Setup::kKillLoop, kDefaultLimitSeconds, true,
       CheckKillLoop},
      {"save-null-local-path.swf", {"--Headless", "--Frames", "2"}, Setup::kSaveFolder, kDefaultLimitSeconds, true,
       CheckSaveNull},
  };
  return rows;
}

// Runs the player with args from the folder cwd (the shell execs it, so
// the peak resident size is the player's), killed after hardSeconds, with
// the size of written files capped at fileKb when not 0 (SIGXFSZ ignored,
// so a write past it fails as on a full disk).
RunResult RunIn(const Ambrel::Test::TempDir& dir, const std::string& cwd, const std::vector<std::string>& args,
                double hardSeconds, int fileKb, const std::vector<std::string>& env) {
  std::string script = "cd \"$0\" || exit 99; ";
  if (fileKb > 0) script += "trap '' XFSZ; ulimit -f " + std::to_string(fileKb) + " || exit 98; ";
  script += "exec \"$@\"";
  std::vector<std::string> all = {"-c", script, cwd, VYX_PLAYER_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return RunPlayer("/bin/bash", dir, all, env, hardSeconds);
}

void Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

// Font cache files in the system's cache folder that name folder.
std::vector<std::string> SystemCachesNaming(const std::string& folder) {
  std::vector<std::string> found;
  const std::string cache = "/var/cache/fontconfig";
  for (const std::string& name : NamesIn(cache)) {
    if (ReadText(cache + "/" + name).find(folder) != std::string::npos) found.push_back(cache + "/" + name);
  }
  return found;
}

class HostileTurn3Test : public ::testing::TestWithParam<Row> {};

TEST_P(HostileTurn3Test, EndsWithinItsLimitAsAMendedPlayerDoes) {
  const Row& row = GetParam();
  const char* all = std::getenv("VYX_HOSTILE_ALL");
  if (!row.Mended && !(all && std::strcmp(all, "1") == 0)) GTEST_SKIP() << "waits for its mend";
  const std::string movie = Turn3Dir() + "/" + row.File;
  if (access(movie.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << movie;
  Ambrel::Test::TempDir dir("vyx_turn3");
  ASSERT_TRUE(dir.IsValid());
  const double limit = row.LimitSeconds * kSlowdown;
  std::vector<std::string> args = row.Args;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--ScriptTimeout") args[i + 1] = std::to_string(std::stoi(args[i + 1]) * kScriptTimeoutSlowdown);
  std::vector<std::string> env;
  std::string cwd = dir.GetPath();
  int fileKb = 0;
  switch (row.Kind) {
    case Setup::kPlain: args.push_back(movie); break;
    case Setup::kFullDisk:
      ASSERT_EQ(mkdir(dir.PathOf("X").c_str(), 0700), 0);
      fileKb = 64;
      args.push_back(movie);
      break;
    case Setup::kFontFolder:
      ASSERT_EQ(mkdir(dir.PathOf("F").c_str(), 0700), 0);
      Copy(movie, dir.PathOf("F/") + row.File);
      ASSERT_EQ(symlink(".", dir.PathOf("F/a").c_str()), 0);
      ASSERT_EQ(symlink(".", dir.PathOf("F/b").c_str()), 0);
      env.push_back("XDG_CACHE_HOME=" + dir.PathOf("cache"));
      args.push_back(dir.PathOf("F/") + row.File);
      break;
    case Setup::kLinkFolder:
      ASSERT_EQ(mkdir(dir.PathOf("M").c_str(), 0700), 0);
      ASSERT_FALSE(dir.Write("secret.txt", "secret!", 7).empty());
      Copy(movie, dir.PathOf("M/") + row.File);
      ASSERT_EQ(symlink("..", dir.PathOf("M/link").c_str()), 0);
      cwd = dir.PathOf("M");
      args.push_back(row.File);
      break;
    case Setup::kSaveFolder:
    case Setup::kKillLoop:
      env.push_back("XDG_DATA_HOME=" + dir.PathOf("data"));
      args.push_back(movie);
      break;
  }
  Outcome outcome;
  outcome.Dir = dir.GetPath();
  if (row.Kind == Setup::kKillLoop) {
    // Killed at set times between 0.35 and 1.2 s (Release), each kill
    // leaving the save whole: the old one or the new one.
    const double kills[] = {0.35, 1.2, 0.6, 0.9, 0.45};
    const std::string save = dir.PathOf("data/vyxplayer/Library/null_flushloop.sox");
    for (double at : kills) {
      std::vector<std::string> envText = env;
      const std::string dataHome = envText[0];
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        putenv(const_cast<char*>(dataHome.c_str()));
        if (chdir(cwd.c_str()) != 0) _exit(99);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        std::vector<char*> argv = {const_cast<char*>(VYX_PLAYER_PATH)};
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(VYX_PLAYER_PATH, argv.data());
        _exit(127);
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(at * kKillSlowdown));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      const std::string text = ReadText(save);
      EXPECT_TRUE(text.empty() || (text.size() >= 8 && text.compare(text.size() - 8, 8, "</data>\n") == 0))
          << "a torn save";
    }
    EXPECT_FALSE(ReadText(save).empty()) << "no save was written before the kills";
    // The next start, run to its end, leaves only the save behind.
    args[std::find(args.begin(), args.end(), "1000000") - args.begin()] = "3";
  }
  const auto start = std::chrono::steady_clock::now();
  outcome.Run = RunIn(dir, cwd, args, 2 * limit, fileKb, env);
  outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(outcome.Run.TimedOut) << "killed after " << 2 * limit << " s";
  EXPECT_LE(outcome.Seconds, limit) << "status " << outcome.Run.Status;
  EXPECT_FALSE(Has(outcome.Run.Err, "Sanitizer")) << outcome.Run.Err.substr(0, 4000);
  row.Verify(outcome);
  if (row.Kind == Setup::kFontFolder) {
    // A player that still scans the folder writes caches naming it into
    // the system's folder too: they are removed, and the row fails.
    const std::vector<std::string> caches = SystemCachesNaming(dir.PathOf("F"));
    for (const std::string& c : caches) unlink(c.c_str());
    EXPECT_TRUE(caches.empty()) << caches.size() << " system font cache files named the movie's folder";
  }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name = info.param.File;
  name.resize(name.size() - 4);
  std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Movies, HostileTurn3Test, ::testing::ValuesIn(Rows()), RowName);

TEST(HostileTurn3Table, EveryMovieHasARow) {
  const std::vector<std::string> files = Ambrel::Test::FileNamesIn(Turn3Dir(), "", ".swf");
  if (files.empty()) GTEST_SKIP() << "no " << Turn3Dir();
  std::set<std::string> listed;
  for (const Row& row : Rows()) EXPECT_TRUE(listed.insert(row.File).second) << row.File << " twice";
  for (const std::string& f : files) EXPECT_EQ(listed.count(f), 1u) << f << " has no row";
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
