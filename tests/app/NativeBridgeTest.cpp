// The native bridge: the BridgeNative movie through the player under
// several locales and sizes, the demo's start-up and best score over two
// runs, and the parts that the player cannot show
// headless (locale texts, news hosts and the news page's URL, the launch
// of the browser).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/NativeBridge.h"
#include "kernel/StringBuffer.h"
#include "tests/app/PlayerRun.h"
#include "tests/app/RecordingLauncher.h"
#include "tests/support/RecordingLog.h"

namespace Ambrel {
namespace App {
namespace {

using Vyx::HostValue;

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_PLAYER_PATH)

// The lines of BridgeNative with the answers that depend on the run.
std::string ExpectedLines(const char* language, bool large) {
  // The std::string around the first literal is what lets the + chain compile, since two C strings
  // cannot be added. Only the language and the large-screen answer vary between runs; the time
  // line holds a type and a truth value, so it stays the same whenever the test runs.
  return std::string(
             "available -> true\n"
             "objectID -> null false\n"
             "call() -> undefined\n"
             "unknown -> undefined\n"
             "NativeUtils.init -> undefined\n"
             "_getPlatformID -> linux\n"
             "_getDeviceLanguage -> ") +
         language + "\n_isLargeScreen -> " + (large ? "true" : "false") +
         "\n"
         "_isLowMemoryDevice -> false\n"
         "_getNTPTime -> number true\n"
         "_shareText -> undefined\n"
         "_loginUser before init -> undefined\n"
         "_getLoginErrorStatus -> 1\n"
         "_openKestrumNews -> undefined\n";
}

// The rows pin the order LC_ALL, LC_MESSAGES, LANG, where an empty value counts as unset: the
// second row sets all three and yields "fr" from LC_ALL, the third leaves LC_ALL empty and yields
// "pt". The sizes sit on both sides of the large-screen bound: 1024x600 is large, 600x1023 is not.
TEST(NativeBridgeMovieTest, TheMovieSeesTheStandInsUnderEachLocaleAndSize) {
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/BridgeNative.swf";
  if (ReadText(swf).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  struct Case {
    // Each row gives all three locale variables, so that none of them comes from the shell that
    // runs the tests.
    std::vector<std::string> Env;
    const char* Size;  // null: the movie's own
    const char* Language;
    bool Large;
  } cases[] = {
      {{"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"}, nullptr, "de", false},
      {{"LC_ALL=fr_CA.UTF-8", "LC_MESSAGES=it_IT", "LANG=de_DE.UTF-8"}, nullptr, "fr", false},
      {{"LC_ALL=", "LC_MESSAGES=pt_BR", "LANG=de_DE.UTF-8"}, nullptr, "pt", false},
      {{"LC_ALL=", "LC_MESSAGES=", "LANG=C"}, "1024x600", "en", true},
      {{"LC_ALL=", "LC_MESSAGES=", "LANG="}, "600x1023", "en", false},
  };
  for (const Case& c : cases) {
    Ambrel::Test::TempDir dir("vyx_bridge");
    // A valid news host is passed so that the missing window is what keeps the page closed, which
    // is the logged line checked below.
    std::vector<std::string> args = {"--Headless", "--Trace", "--Frames", "1", "--NewsHost", "news.example.org"};
    if (c.Size) args.insert(args.end(), {"--Size", c.Size});
    args.push_back(swf);
    const RunResult r = RunPlayer(VYX_PLAYER_PATH, dir, args, c.Env);
    SCOPED_TRACE(c.Env.back() + " " + (c.Size ? c.Size : ""));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, ExpectedLines(c.Language, c.Large)) << r.Err;
    // Each function and each unknown interface or event name is logged
    // once; what identifies the player is not logged at all.
    EXPECT_EQ(Occurrences(r.Err, "no interface \"NoSuchInterface.init\""), 1u) << r.Err;
    EXPECT_EQ(Occurrences(r.Err, "\"level_start\""), 1u) << r.Err;
    EXPECT_EQ(Occurrences(r.Err, "_getPlatformID"), 1u) << r.Err;
    EXPECT_EQ(Occurrences(r.Err, "secret-user"), 0u) << r.Err;
    EXPECT_EQ(Occurrences(r.Err, "_shareText of 5 bytes"), 1u) << r.Err;
    // Headless: no window to open the page from.
    EXPECT_EQ(Occurrences(r.Err, "news page not opened (no window)"), 1u) << r.Err;
  }
}

// Both runs play the same movie and differ only in what the first one left on disk: the first
// starts at 0 and stores 20, the second must start at 20.
TEST(NativeBridgeMovieTest, TheDemosBestScoreOutlivesTheRun) {
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/BridgeDemoSave.swf";
  if (ReadText(swf).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  // Declared outside the loop because the second run has to find the first one's save; a directory
  // per run would make it start at 0 again.
  Ambrel::Test::TempDir dir("vyx_bridge");
  const char* expected[2] = {"best at start 0\nscore 20 best 20\n", "best at start 20\nscore 20 best 20\n"};
  for (const char* lines : expected) {
    // XDG_DATA_HOME points into the temporary directory, which keeps the user's own saves out of
    // the test.
    const RunResult r = RunPlayer(VYX_PLAYER_PATH, dir, {"--Headless", "--Trace", "--Frames", "1", swf},
                                  {"XDG_DATA_HOME=" + dir.PathOf("data")});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, lines) << r.Err;
    EXPECT_EQ(r.Err, "");
  }
  EXPECT_NE(ReadText(dir.PathOf("data/vyxplayer/Library/null_corvellan.sox")).find("<int name=\"best\" value=\"20\"/>"),
            std::string::npos);
}

#endif

// The name is the run of letters before '_', '.' or '@', lower-cased, and must have 2 to 8
// letters; anything else gives "en". So "abcdefgh" passes, while "abcdefghi_X" with nine letters,
// "d" with one and "de1_DE" with a digit fall back. "POSIX" would pass as five letters and needs a
// case of its own.
TEST(NativeBridgeTest, TheLanguageIsTheLocalesLeadingLetters) {
  struct Case {
    const char* Locale;
    const char* Language;
  } cases[] = {
      {"de_DE.UTF-8", "de"},
      {"fr", "fr"},
      {"EN_us", "en"},
      {"sr@latin", "sr"},
      {"ast_ES", "ast"},
      {"C", "en"},
      {"C.UTF-8", "en"},
      {"POSIX", "en"},
      {"", "en"},
      {nullptr, "en"},
      {"d", "en"},
      {"de1_DE", "en"},
      {"abcdefghi_X", "en"},
      {"abcdefgh", "abcdefgh"},
      {"_DE", "en"},
  };
  for (const Case& c : cases) {
    // Eight letters, the longest name accepted, plus the terminator.
    char out[9] = {};
    LanguageOfLocale(c.Locale, out);
    EXPECT_STREQ(out, c.Language) << (c.Locale ? c.Locale : "(null)");
  }
}

TEST(NativeBridgeTest, NewsHostsAreHostNamesWithAnOptionalPort) {
  struct Case {
    const char* Host;
    bool Valid;
  } cases[] = {
      {"news.example.org", true}, {"localhost:8443", true}, {"10.0.0.1", true},       {"", false},
      {nullptr, false},           {"-x.org", false},        {"a b", false},           {"x.org/path", false},
      {"user@x.org", false},      {"x.org:", false},        {"x.org:123456", false},  {"x.org:80:81", false},
      {"x.org;rm", false},        {"x.org\n", false},       {"https://x.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNewsHost(c.Host), c.Valid) << (c.Host ? c.Host : "(null)");
  // The bound is on the length of the whole text: 253 characters pass, 254 do not.
  EXPECT_TRUE(IsNewsHost(std::string(253, 'a').c_str()));
  EXPECT_FALSE(IsNewsHost(std::string(254, 'a').c_str()));
}

TEST(NativeBridgeTest, TheNewsUrlEncodesEachValue) {
  StringBuffer url;
  // The application name and version hold a space, '&' and '/', which must become %20, %26 and
  // %2F; a bare '&' would end the value and start another parameter.
  const NewsQuery query = {"desktop", "linux", "Corvellan & co", "1.0/beta", 1280, 720, "de"};
  ASSERT_TRUE(AppendNewsUrl("news.example.org", query, &url));
  EXPECT_STREQ(url.ToCStr(),
               "https://news.example.org/content/embed/pauseMenu/"
               "?d=desktop&p=linux&a=Corvellan%20%26%20co&v=1.0%2Fbeta&sw=1280&sh=720&i=de");
}

// Calls the bridge's function directly with a recording launcher, so the windowed cases start no
// browser. A malformed host is logged like a missing one.
TEST(NativeBridgeTest, TheNewsPageOpensThroughXdgOpenOnlyWithAHostAndAWindow) {
  struct Case {
    const char* Host;
    bool Windowed;
    bool Opens;
    const char* Logged;  // part of the logged line when nothing opens
  } cases[] = {
      {"news.example.org", true, true, nullptr},
      {"news.example.org", false, false, "no window"},
      {nullptr, true, false, "no --NewsHost"},
      {"evil.org;touch x", true, false, "no --NewsHost"},
  };
  const std::string version(5000, 'v');
  const HostValue args[2] = {HostValue::MakeString("corvellan"), HostValue::MakeString(version.c_str())};
  for (const Case& c : cases) {
    // The log and the launcher are declared before the bridge, which holds their addresses, so
    // they are destroyed after it.
    RecordingLog log;
    RecordingLauncher launcher;
    Ptr<NativeBridge> bridge = Ptr<NativeBridge>::Adopt(new NativeBridge(&log, c.Host, c.Windowed, &launcher));
    HostValue result;
    HostValue receiver;
    // Built by hand as the script side would pass it: two arguments, the application name and the
    // version, and the function's number carried in the pointer field, from which the call picks
    // what to run.
    const Vyx::HostFunctionCall call = {
        &result, nullptr, &receiver, args, args, 2, reinterpret_cast<void*>(UPInt(kNative_OpenKestrumNews))};
    bridge->GetFunctions()->Call(call);
    SCOPED_TRACE(c.Host ? c.Host : "(null)");
    // Must stop the test on a mismatch, as Launches[0] is read next.
    ASSERT_EQ(launcher.Launches.size(), c.Opens ? 1u : 0u);
    if (c.Opens) {
      const std::vector<std::string>& argv = launcher.Launches[0];
      ASSERT_EQ(argv.size(), 2u);
      EXPECT_EQ(argv[0], "xdg-open");
      // The script's version text is cut at the bridge's bound.
      EXPECT_EQ(
          argv[1].rfind("https://news.example.org/content/embed/pauseMenu/?d=desktop&p=linux&a=corvellan&v=vvv", 0),
          0u);
      // The URL up to the version value takes 82 characters, so the 5000 letters passed in must
      // have been cut to fewer than 218.
      EXPECT_LT(argv[1].size(), 300u);
    } else {
      bool found = false;
      // Logged is null only in the row that opens the page; a new row that opens nothing needs a
      // text here, as find() cannot take null.
      for (const std::string& text : log.Texts) found = found || text.find(c.Logged) != std::string::npos;
      EXPECT_TRUE(found);
    }
  }
}

}  // namespace
}  // namespace App
}  // namespace Ambrel
