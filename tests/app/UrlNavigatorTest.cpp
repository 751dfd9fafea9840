// The player's URL navigator: which URLs it opens, refuses or only logs
// headless; the spawned URL opener getting the URL as its one argument (a
// stand-in xdg-open first on PATH records its arguments), in this process
// and from a windowed player; and the PlayNavigate movie's navigateToURL
// calls and clicked text links through the headless player.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/PlayerUrlNavigator.h"
#include "kernel/MessageIds.h"
#include "kernel/StringBuffer.h"
#include "tests/app/PlayerRun.h"
#include "tests/app/RecordingLauncher.h"
#include "tests/support/RecordingLog.h"

namespace Ambrel {
namespace App {
namespace {

String Text(const std::string& bytes) { return String(bytes.data(), bytes.size()); }

TEST(PlayerUrlNavigatorTest, OpensHttpAndHttpsUrlsAndRefusesEveryOtherOne) {
  struct Case {
    std::string Url;
    const char* Why;  // null: opened; else part of the one logged line
  } cases[] = {
      {"http://example.org/", nullptr},
      {"https://example.org/a b?c=$(x);`y`'\"", nullptr},
      {"HTTPS://Example.org/upper", nullptr},
      {"hTTp://x", nullptr},
      {"file:///etc/passwd", "only http and https"},
      {"javascript:alert(1)", "only http and https"},
      {"data:text/html,<b>x</b>", "only http and https"},
      {"JavaScript:http://x", "only http and https"},
      {"page.html", "only http and https"},
      {"//example.org/", "only http and https"},
      {"-http://x", "only http and https"},
      {"http://", "only http and https"},
      {"http:x", "only http and https"},
      {"", "only http and https"},
      {"http://example.org/a\nb", "a control character"},
      {"http://example.org/a\rb", "a control character"},
      {std::string("http://example.org/a\0b", 22), "a control character"},
      {"http://example.org/\x7F", "a control character"},
      {"http://example.org/\xC2\x85", "a control character"},  // U+0085, next line
      {"http://example.org/" + std::string(8192 - 19, 'a'), nullptr},
      {"http://example.org/" + std::string(8192 - 18, 'a'), "8193 bytes, more than 8192"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url.substr(0, 40));
    RecordingLog log;
    RecordingLauncher launcher;
    Ptr<PlayerUrlNavigator> navigator = Ptr<PlayerUrlNavigator>::Adopt(new PlayerUrlNavigator(&log, true, &launcher));
    navigator->Navigate(Text(c.Url));
    if (!c.Why) {
      ASSERT_EQ(launcher.Launches.size(), 1u);
      EXPECT_EQ(launcher.Launches[0], std::vector<std::string>({"xdg-open", c.Url}));
      EXPECT_TRUE(log.Texts.empty());
      continue;
    }
    EXPECT_TRUE(launcher.Launches.empty());
    ASSERT_EQ(log.Texts.size(), 1u);
    EXPECT_EQ(log.Ids[0], kMsg_Warning);
    EXPECT_EQ(log.Texts[0].rfind("navigateToURL: refused \"", 0), 0u) << log.Texts[0];
    EXPECT_NE(log.Texts[0].find(c.Why), std::string::npos) << log.Texts[0];
    // The line is one line: the URL's control bytes are shown escaped.
    const std::string& line = log.Texts[0];
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    EXPECT_EQ(line.find("\xC2\x85"), std::string::npos) << line;
  }
}

TEST(PlayerUrlNavigatorTest, HeadlessOrWithoutTheOpenerTheUrlIsOnlyLogged) {
  struct Case {
    bool Windowed, Starts;
    size_t Launches;
    const char* Line;
  } cases[] = {
      {false, true, 0, "navigateToURL: not opened \"https://example.org/\" (no window)\n"},
      {true, false, 1, "navigateToURL: not opened \"https://example.org/\" (xdg-open could not be started)\n"},
  };
  for (const Case& c : cases) {
    RecordingLog log;
    RecordingLauncher launcher;
    launcher.Starts = c.Starts;
    Ptr<PlayerUrlNavigator> navigator =
        Ptr<PlayerUrlNavigator>::Adopt(new PlayerUrlNavigator(&log, c.Windowed, &launcher));
    navigator->Navigate(Text("https://example.org/"));
    EXPECT_EQ(launcher.Launches.size(), c.Launches);
    EXPECT_EQ(log.Texts, std::vector<std::string>({c.Line}));
  }
}

TEST(PlayerUrlNavigatorTest, LoggedUrlsAreEscapedAndCut) {
  struct Case {
    std::string Url;
    size_t Max;
    const char* Shown;
  } cases[] = {
      {"a\nb\x7F" "c", 100, "a\\x0Ab\\x7Fc"},
      {"a\xC2\x9B" "b", 100, "a\\xC2\\x9Bb"},  // U+009B, a terminal's CSI
      {"a\xC3\xA9" "b", 100, "a\xC3\xA9" "b"},   // é is no control
      {"abcdef", 4, "abcd..."},
      {"ab\xC3\xA9", 3, "ab..."},  // never half a character
  };
  for (const Case& c : cases) {
    StringBuffer out;
    ASSERT_TRUE(AppendShownUrl(c.Url.data(), c.Url.size(), c.Max, &out));
    EXPECT_EQ(std::string(out.ToCStr(), out.GetSize()), c.Shown) << c.Url;
  }
}

// The stand-in URL opener: xdg-open in dir, which writes its argument
// count and arguments, one a line, to dir/opened.<pid>.
bool WriteStandInOpener(const Ambrel::Test::TempDir& dir) {
  const std::string script = "#!/bin/sh\nout='" + dir.PathOf("opened") +
                             ".'$$\n"
                             "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                             "> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
  const std::string path = dir.Write("xdg-open", script.data(), script.size());
  return !path.empty() && chmod(path.c_str(), 0700) == 0;
}

// The argument lists the stand-in recorded, sorted, once count of them
// are there (or after a timeout).
std::vector<std::string> RecordedOpens(const Ambrel::Test::TempDir& dir, size_t count) {
  std::vector<std::string> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    found.clear();
    if (DIR* d = opendir(dir.GetPath().c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("opened.", 0) == 0 && name.find(".tmp") == std::string::npos)
          found.push_back(ReadText(dir.PathOf(name)));
      }
      closedir(d);
    }
    if (found.size() >= count || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// PATH with dir first, for the scope.
class PathScope {
 public:
  explicit PathScope(const std::string& dir) {
    const char* path = std::getenv("PATH");
    mSaved = path ? path : "";
    setenv("PATH", (dir + ":" + mSaved).c_str(), 1);
  }
  ~PathScope() { setenv("PATH", mSaved.c_str(), 1); }
  const std::string& Saved() const { return mSaved; }

 private:
  std::string mSaved;
};

TEST(PlayerUrlNavigatorTest, TheOpenerOnPathGetsTheUrlAsItsOneArgument) {
  Ambrel::Test::TempDir dir("vyx_navigate");
  ASSERT_TRUE(dir.IsValid());
  ASSERT_TRUE(WriteStandInOpener(dir));
  const std::string url = "https://example.org/a b?q=$(touch " + dir.PathOf("pwned") + ");`id`'\"&r=*";
  RecordingLog log;
  {
    PathScope path(dir.GetPath());
    Ptr<PlayerUrlNavigator> navigator = Ptr<PlayerUrlNavigator>::Adopt(new PlayerUrlNavigator(&log, true));
    navigator->Navigate(Text(url));
    navigator->Navigate(Text("file:///etc/passwd"));
  }
  EXPECT_EQ(RecordedOpens(dir, 1), std::vector<std::string>({"1\n" + url + "\n"}));
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_NE(log.Texts[0].find("refused \"file:///etc/passwd\""), std::string::npos);
  struct stat info;
  EXPECT_NE(stat(dir.PathOf("pwned").c_str(), &info), 0) << "a shell read the URL";
}

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_MOVIE_SOURCES_DIR) && defined(VYX_PLAYER_PATH)

std::string NavigateMovie() { return std::string(VYX_TEST_MOVIES_DIR) + "/PlayNavigate.swf"; }

// The movie's two http(s) URLs reach the opener from a windowed player;
// nothing else does.
TEST(PlayerUrlNavigatorTest, AWindowedPlayerOpensTheMoviesHttpUrls) {
  if (ReadText(NavigateMovie()).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_navigate");
  ASSERT_TRUE(dir.IsValid());
  ASSERT_TRUE(WriteStandInOpener(dir));
  const char* path = std::getenv("PATH");
  // SDL's offscreen video driver stands in for a display; the GL driver's
  // own allocations are not ours to check.
  const RunResult r = RunPlayer(VYX_PLAYER_PATH, dir, {"--Trace", "--Frames", "2", NavigateMovie()},
                                {"SDL_VIDEODRIVER=offscreen", "ASAN_OPTIONS=detect_leaks=0",
                                 "PATH=" + dir.GetPath() + ":" + (path ? path : "")});
  if (r.Status == 1 && r.Err.find("cannot open the window") != std::string::npos)
    GTEST_SKIP() << "no offscreen window: " << r.Err;
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayNavigate.expected"));
  const std::vector<std::string> opened = {"1\nHTTPS://example.org/upper\n",
                                           "1\nhttp://example.org/a b?q=1&r=$(touch pwned);`id`'\"\n"};
  EXPECT_EQ(RecordedOpens(dir, 2), opened);
  EXPECT_EQ(Occurrences(r.Err, "navigateToURL: refused"), 6u) << r.Err;
  EXPECT_EQ(Occurrences(r.Err, "not opened"), 0u) << r.Err;
  struct stat info;
  EXPECT_NE(stat(dir.PathOf("pwned").c_str(), &info), 0) << "a shell read the URL";
}

// Clicks on the three link fields: the http link goes to the navigator
// (logged headless), the "event:" link dispatches "link", and the
// javascript: link is refused.
TEST(PlayerUrlNavigatorTest, ClickedTextLinksGoToTheNavigatorUnlessTheyAreEventLinks) {
  if (ReadText(NavigateMovie()).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_navigate");
  ASSERT_TRUE(dir.IsValid());
  std::string clicks = "[{\"type\": \"Wait\"}";
  for (int y : {25, 125, 225}) {
    const std::string pos = "\"pos\": [30, " + std::to_string(y) + "]";
    clicks += ", {\"type\": \"MouseMove\", " + pos + "}, {\"type\": \"MouseDown\", " + pos +
              ", \"btn\": \"Left\"}, {\"type\": \"Wait\"}, {\"type\": \"MouseUp\", " + pos +
              ", \"btn\": \"Left\"}, {\"type\": \"Wait\"}";
  }
  clicks += "]";
  ASSERT_FALSE(dir.Write("clicks.json", clicks.data(), clicks.size()).empty());
  const RunResult r = RunPlayer(VYX_PLAYER_PATH, dir,
                                {"--Headless", "--Trace", "--Frames", "10", "--Input", "clicks.json", NavigateMovie()});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayNavigate.expected") + "link event -> word\n");
  std::vector<std::string> clicked;
  for (const std::string& line : r.ErrLines())
    if (line.find("link\"") != std::string::npos || line.find("alert(2)") != std::string::npos)
      clicked.push_back(line);
  EXPECT_EQ(clicked, std::vector<std::string>(
                         {"navigateToURL: not opened \"http://example.org/link\" (no window)",
                          "navigateToURL: refused \"javascript:alert(2)\" (only http and https URLs open)"}))
      << r.Err;
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
