// A test that plays one of the Haxe test movies in the game app in
// process (headless, single-threaded, traces on standard output) and
// reads the trace lines it printed between the test's steps.
#ifndef AMBREL_TESTS_APP_INPROCESSMOVIE_H
#define AMBREL_TESTS_APP_INPROCESSMOVIE_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameApp.h"
#include "kernel/Thread.h"

namespace Ambrel {
namespace App {

class InProcessMovieTest : public ::testing::Test {
 protected:
  class TestGameApp : public GameApp {};

  // Starts movies/<name>.swf with the host state (may be null) and plays
  // its first frame; false when the movie was not built. A failed start
  // fails the test.
  bool Start(const char* name, Vyx::State* hostState = nullptr) {
    return StartFile(std::string(VYX_TEST_MOVIES_DIR) + "/" + name + ".swf", hostState);
  }
  // The same for the movie file at swf, with further options before it.
  bool StartFile(const std::string& swf, Vyx::State* hostState = nullptr,
                 const std::vector<std::string>& options = {}) {
    if (!std::ifstream(swf).good()) return false;
    std::vector<const char*> argv = {"vyxplayer", "--Headless", "--SingleThreaded", "--Trace"};
    for (const std::string& o : options) argv.push_back(o.c_str());
    argv.push_back(swf.c_str());
    App = new TestGameApp;
    EXPECT_TRUE(App->ParseArgs(int(argv.size()), argv.data())) << App->GetArgs().GetError();
    if (hostState) EXPECT_TRUE(App->AddHostState(hostState));
    ::testing::internal::CaptureStdout();
    Capturing = true;
    EXPECT_TRUE(App->OnInit()) << App->GetFailureMessage();
    App->OnUpdateFrame(App->GetFrameTime());
    EXPECT_NE(App->GetMovie(), nullptr);
    return true;
  }
  void TearDown() override { Stop(); }
  // Ends the movie and the app, so that another may start.
  void Stop() {
    if (Capturing) ::testing::internal::GetCapturedStdout();
    Capturing = false;
    if (App) {
      App->OnShutdown();
      delete App;
      App = nullptr;
    }
    EXPECT_TRUE(KernelThread::FinishAllThreads(10000));
  }
  // The trace lines printed since the last call.
  std::vector<std::string> TakeLines() {
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ::testing::internal::CaptureStdout();
    return lines;
  }

  TestGameApp* App = nullptr;
  bool Capturing = false;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_TESTS_APP_INPROCESSMOVIE_H
