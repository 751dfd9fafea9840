// vyxplayer: plays a movie ("FileName" or the first bare argument, else
// the bundled start-up movie). Exit status 0 after a normal run, 1 when
// the movie cannot be played (one line on stderr says why), 2 for a bad
// command line (also a size larger than the largest surface, or an input
// file that cannot be read). Sound plays on the audio engine: the SDL
// device when windowed; headless on the virtual clock, into the
// "--AudioOut" file when one is named; "--NoAudio" leaves it silent.
#include "app/GameApp.h"
#include "app/linux/InputReplay.h"
#include "app/linux/LinuxView.h"
#include "kernel/StringBuffer.h"

#include <cstdio>

using namespace Ambrel;

namespace {

// Plays the movie the parsed command line names; the exit status. The
// input replay lives here so that it is gone before the kernel ends.
int Play(App::GameApp* app) {
  App::InputReplay replay;
  const char* input = app->GetArgs().GetString(Platform::kArgInput);
  if (input && !replay.Load(input)) {
    std::fprintf(stderr, "vyxplayer: input %s\n", replay.GetError());
    return 2;
  }
  int status = 0;
  App::LinuxView* view = new App::LinuxView(app);
  if (input) view->SetInputReplay(&replay);
  if (!view->Run()) {
    const bool usage = app->IsUsageFailure();
    std::fprintf(stderr, "vyxplayer: %s%s\n", app->GetFailureMessage(), usage ? " (see --help)" : "");
    status = usage ? 2 : 1;
  } else if (const char* shot = app->GetArgs().GetString(Platform::kArgScreenshot)) {
    if (!app->WriteScreenshot(shot)) {
      std::fprintf(stderr, "vyxplayer: %s\n", app->GetFailureMessage());
      status = 1;
    }
  }
  app->OnShutdown();
  delete view;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  App::GameApp* app = App::GameApp::Create();
  if (!app) {
    std::fprintf(stderr, "vyxplayer: out of memory\n");
    return 1;
  }
  int status = 0;
  if (!app->ParseArgs(argc, argv)) {
    std::fprintf(stderr, "vyxplayer: %s (see --help)\n", app->GetArgs().GetError());
    status = 2;
  } else if (app->GetArgs().IsSet(Platform::kArgHelp)) {
    StringBuffer help;
    app->GetArgs().GetHelpText("vyxplayer", &help);
    std::fwrite(help.ToCStr(), 1, help.GetSize(), stdout);
  } else {
    status = Play(app);
  }
  std::fflush(stdout);
  App::GameApp::Destroy(app);
  return status;
}
