// The game app in process: headless runs on the virtual clock, the frame
// in flight, the life cycle and the log.
#include "app/GameApp.h"
#include "app/linux/LinuxView.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/TextKeyMap.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "kernel/Thread.h"
#include "platform/Device.h"
#include "tests/movie/display/TimelineTags.h"
#include "tests/support/TempDir.h"
#include "text/TextClipboard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

using namespace Ambrel::Test;
using namespace Ambrel::Vyx::Test;

// The kernel is the test program's: the app is made and deleted directly.
class TestGameApp : public GameApp {
 public:
  TestGameApp() {}
  ~TestGameApp() override {}
};

// Builds a movie of the given number of frames: the first sets the background and places shape 1,
// and each later one moves it, so one frame makes a still movie. The frame rate is 8.8 fixed
// point: 0x1800 is 24 frames a second and 0x0A00 is 10.
Bytes CountingMovie(uint32_t rgb, int frames, uint16_t frameRate = 0x1800) {
  std::vector<Bytes> list = {Concat({Background(rgb), Place(1, 1, 0)})};
  // Starts at 1 because the list already holds the first frame; ten frames end with a move to 180.
  for (int i = 1; i < frames; ++i) list.push_back(Move(1, i * 20));
  return MovieFile(ShapeTag(1), list, frameRate);
}

// Holds at most one app at a time. Make overwrites App without deleting what it pointed to, so a
// test that makes several must shut down, delete and null each one before the next; TearDown takes
// care of the last.
class GameAppTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Dir.IsValid()); }

  // Parses args (program name first) into a new app.
  TestGameApp* Make(std::vector<std::string> args) {
    // The program name goes in before the pointers are taken, since an insertion afterwards could
    // move the strings and leave argv dangling.
    args.insert(args.begin(), "vyxplayer");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    App = new TestGameApp;
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function. A
    // test therefore goes on with the app even when its arguments were refused.
    EXPECT_TRUE(App->ParseArgs(int(argv.size()), argv.data())) << App->GetArgs().GetError();
    return App;
  }
  void TearDown() override {
    // Null when a test has already deleted its app. The shutdown also runs for an app whose start
    // failed, as in the missing file test.
    if (App) {
      App->OnShutdown();
      delete App;
    }
    // The render thread and load workers let go of their objects last.
    EXPECT_TRUE(KernelThread::FinishAllThreads(10000));
  }

  TempDir Dir{"vyx_gameapp"};
  TestGameApp* App = nullptr;
};

TEST_F(GameAppTest, HeadlessRunPlaysExactlyTheAskedFrames) {
  // The two calls build equal bytes, so the size fits the data, and both temporaries live until
  // Write returns.
  const std::string movie = Dir.Write("m.swf", CountingMovie(0x123456, 10).data(), CountingMovie(0x123456, 10).size());
  // The first frame run leaves the root at index 0, so N frames leave it at (N - 1) mod 10: 3
  // gives 2, 10 gives 9, and 12 gives 11 mod 10 = 1.
  struct Case {
    const char* Frames;
    UInt32 Expected;  // root frame index after the run
  } cases[] = {{"1", 0}, {"3", 2}, {"10", 9}, {"12", 1}};  // 10 frames loop
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Frames);
    TestGameApp* app = Make({"--Headless", "--Frames", c.Frames, movie});
    LinuxView view(app);
    ASSERT_TRUE(view.Run()) << app->GetFailureMessage();
    EXPECT_EQ(view.GetFramesRun(), UInt32(std::atoi(c.Frames)));
    ASSERT_TRUE(app->GetMovie());
    EXPECT_EQ(app->GetMovie()->GetCurrentFrame(), c.Expected);
    EXPECT_NEAR(app->GetFrameTime(), 1.0f / 24.0f, 1e-6f);
    // Every advance queued one frame; none is left in flight at the end.
    EXPECT_TRUE(app->WaitForFrame(5000));
    EXPECT_EQ(app->GetFramesQueued(), view.GetFramesRun());
    // Compared only after the wait above, since a frame still in flight would count as queued but
    // not yet as presented.
    EXPECT_EQ(app->GetDevice()->GetPresentedCount(), view.GetFramesRun());
    App->OnShutdown();
    delete App;
    App = nullptr;
  }
}

TEST_F(GameAppTest, ExitTimeoutRunsOnTheVirtualClockWhenHeadless) {
  const Bytes bytes = CountingMovie(0x000000, 5, 0x0A00);  // 10 fps
  const std::string movie = Dir.Write("m.swf", bytes.data(), bytes.size());
  TestGameApp* app = Make({"--Headless", "--ExitTimeout", "2", movie});
  LinuxView view(app);
  ASSERT_TRUE(view.Run()) << app->GetFailureMessage();
  // Two seconds of movie time at ten frames a second, the first included.
  EXPECT_EQ(view.GetFramesRun(), 21u);
}

TEST_F(GameAppTest, LifeCyclePausesAndResumesTheMovieOncePerChange) {
  const Bytes bytes = CountingMovie(0x000000, 5);
  const std::string movie = Dir.Write("m.swf", bytes.data(), bytes.size());
  TestGameApp* app = Make({"--Headless", "--SingleThreaded", movie});
  // Started directly instead of through the view's Run, so that the test itself decides when each
  // frame is stepped.
  ASSERT_TRUE(app->OnInit()) << app->GetFailureMessage();
  LinuxView view(app);
  view.EnterForeground();
  EXPECT_FALSE(app->GetMovie()->IsPaused());
  view.EnterBackground();
  EXPECT_TRUE(app->GetMovie()->IsPaused());
  // A paused movie does not step.
  const UInt32 frame = app->GetMovie()->GetCurrentFrame();
  app->OnUpdateFrame(app->GetFrameTime());
  EXPECT_EQ(app->GetMovie()->GetCurrentFrame(), frame);
  // If pauses were counted, this second one would need a second resume, and the check after the
  // single EnterForeground below would fail.
  view.EnterBackground();  // no second pause
  view.EnterForeground();
  EXPECT_FALSE(app->GetMovie()->IsPaused());
  app->OnUpdateFrame(app->GetFrameTime());
  // Exactly one frame on: the update made while paused is not caught up after the resume.
  EXPECT_EQ(app->GetMovie()->GetCurrentFrame(), frame + 1);
}

TEST_F(GameAppTest, StartupMovieComesFromTheResourceFolder) {
  const Bytes bytes = CountingMovie(0x445566, 2);
  Dir.Write("Corvellan.swf", bytes.data(), bytes.size());
  // No movie is named here, so the app has to find its startup movie by itself in the folder.
  TestGameApp* app = Make({"--Headless", "--ResourceDir", Dir.GetPath()});
  ASSERT_TRUE(app->OnInit()) << app->GetFailureMessage();
  EXPECT_EQ(std::string(app->GetResourceDir()), Dir.GetPath() + "/");
  // The mask drops the alpha byte; the colour shows that the loaded movie is the one written
  // above.
  EXPECT_EQ(app->GetMovie()->GetBackgroundColor().Raw & 0xFFFFFF, 0x445566u);
}

TEST_F(GameAppTest, DeviceFontProviderIsInstalledUnlessLeftOut) {
  const Bytes bytes = CountingMovie(0x445566, 1);
  Dir.Write("fonts.swf", bytes.data(), bytes.size());
  const std::string movie = Dir.GetPath() + "/fonts.swf";
  for (bool leaveOut : {false, true}) {
    std::vector<std::string> args = {"--Headless", movie};
    if (leaveOut) args.insert(args.begin(), "--NoDeviceFonts");
    TestGameApp* app = Make(args);
    ASSERT_TRUE(app->OnInit()) << app->GetFailureMessage();
    Ptr<Vyx::State> provider = Ptr<Vyx::State>::Adopt(app->GetLoader()->GetState(Vyx::kStateId_FontProvider));
    EXPECT_EQ(provider.Get() == nullptr, leaveOut);
    // Let go before the shutdown, so that the test holds no reference to the provider while the
    // app is torn down.
    provider.Clear();
    app->OnShutdown();
    delete app;
    App = nullptr;
  }
}

TEST_F(GameAppTest, MoviesReachTheTextClipboardAndKeyMap) {
  const Bytes bytes = CountingMovie(0x445566, 1);
  Dir.Write("edit.swf", bytes.data(), bytes.size());
  TestGameApp* app = Make({"--Headless", Dir.GetPath() + "/edit.swf"});
  ASSERT_TRUE(app->OnInit()) << app->GetFailureMessage();
  // Asked of the movie, not of the loader, to show that the state is reachable from there.
  Ptr<Vyx::State> clipboard = Ptr<Vyx::State>::Adopt(app->GetMovie()->GetState(Vyx::kStateId_TextEditing));
  ASSERT_TRUE(clipboard);
  const Char32 text[] = {'h', 'i'};
  // The text has no terminator, so its length of 2 is passed along.
  EXPECT_TRUE(static_cast<Vyx::TextClipboard*>(clipboard.Get())->SetText(text, 2));
  Ptr<Vyx::State> keys = Ptr<Vyx::State>::Adopt(app->GetMovie()->GetState(Vyx::kStateId_TextKeyMap));
  ASSERT_TRUE(keys);
  // Key code 65 is the A key, so this looks up Ctrl+A on key down.
  const Vyx::TextKeyMapEntry* entry =
      static_cast<Vyx::TextKeyMap*>(keys.Get())->FindEntry(65, Vyx::kTextKeyMod_Control, Vyx::kTextKeyEvent_Down);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Action, UInt32(Vyx::kTextKey_SelectAll));
}

TEST_F(GameAppTest, FailuresNameTheFileAndKeepTheRunFromStarting) {
  TestGameApp* app = Make({"--Headless", Dir.PathOf("none.swf")});
  LinuxView view(app);
  EXPECT_FALSE(view.Run());
  EXPECT_NE(std::string(app->GetFailureMessage()).find("none.swf"), std::string::npos);
  EXPECT_EQ(std::string(app->GetFailureMessage()).find('\n'), std::string::npos);
  EXPECT_EQ(app->GetMovie(), nullptr);
}

#if defined(VYX_TEST_MOVIES_DIR)
// PlayFocus in process: Tab keys between frames take the focus from none
// to the first of the sprites a, b, c in a row, then on and around; each
// Tab first reaches the sprite focused before it.
TEST_F(GameAppTest, TabKeysMoveTheFocusThroughTheSpritesAndAround) {
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/PlayFocus.swf";
  if (!std::ifstream(swf).good()) GTEST_SKIP() << "the movie was not built (no haxe)";
  TestGameApp* app = Make({"--Headless", "--SingleThreaded", "--Trace", swf});
  ::testing::internal::CaptureStdout();
  // Kept in a variable and asserted only after the capture has ended; a fatal assertion here would
  // return with standard output still captured.
  const bool started = app->OnInit();
  for (int i = 0; started && i < 4; ++i) {
    app->HandleEvent(Vyx::KeyEvent(Vyx::MovieEvent::kKeyDown, 9));
    app->HandleEvent(Vyx::KeyEvent(Vyx::MovieEvent::kKeyUp, 9));
    app->OnUpdateFrame(app->GetFrameTime());
  }
  std::istringstream out(::testing::internal::GetCapturedStdout());
  ASSERT_TRUE(started) << app->GetFailureMessage();
  std::vector<std::string> lines;
  bool byScript = true;  // the movie's own lines end with d's removal
  for (std::string line; std::getline(out, line);) {
    // Tested before the marker is looked for, so the marker line itself is not collected. If it
    // never comes, the list stays empty and the comparison fails.
    if (!byScript) lines.push_back(line);
    if (line == "d removed, stage.focus -> null") byScript = false;
  }
  // The first Tab finds nothing focused and gives one line; the other three give a keyDown, a
  // focusOut and a focusIn each, ten lines in all.
  EXPECT_EQ(lines, (std::vector<std::string>{"focusIn a from null", "keyDown a 9", "focusOut a to b", "focusIn b from a",
                                             "keyDown b 9", "focusOut b to c", "focusIn c from b", "keyDown c 9",
                                             "focusOut c to a", "focusIn a from c"}));
}
#endif

TEST(GameLogTest, TraceLinesGoToOutputAndTheRestToErrors) {
  TempDir dir("vyx_gamelog");
  ASSERT_TRUE(dir.IsValid());
  FILE* out = std::fopen(dir.PathOf("out").c_str(), "w+");
  FILE* err = std::fopen(dir.PathOf("err").c_str(), "w+");
  ASSERT_TRUE(out && err);
  // Returns the whole file from its start each time. Reading up to the end of the file matters: C
  // allows a write to follow a read on such a stream without repositioning only then, and the
  // second log writes to the same files later.
  auto read = [](FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(char(c));
    return text;
  };
  {
    // With tracing off neither file receives anything, yet the error is still kept for
    // GetLastError, without its line end.
    GameLog quiet(false, out, err);
    quiet.LogMessage(kMsg_Output, "%s", "hidden");
    quiet.LogMessage(kMsg_Error, "Loader failed to open '%s'\n", "x.swf");
    char last[64];
    quiet.GetLastError(last, sizeof(last));
    EXPECT_STREQ(last, "Loader failed to open 'x.swf'");
    EXPECT_EQ(read(out), "");
    EXPECT_EQ(read(err), "");
  }
  GameLog trace(true, out, err);
  trace.LogMessage(kMsg_Output, "%s", "tick 1");
  // A line end is added only where the message lacks one: "tick 1" gains one, "tick 2" keeps its
  // own, the empty message becomes a blank line, and "para" keeps its two without a third.
  trace.LogMessage(kMsg_Output, "%s\n", "tick 2");
  trace.LogMessage(kMsg_Output, "%s", "");
  // A trace of a field's text that ends in a paragraph end.
  trace.LogMessage(kMsg_Output, "%s", "para\n\n");
  trace.LogMessage(kMsg_Warning, "odd %d\n", 3);
  EXPECT_EQ(read(out), "tick 1\ntick 2\n\npara\n\n");
  EXPECT_EQ(read(err), "odd 3\n");
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace App
}  // namespace Ambrel
