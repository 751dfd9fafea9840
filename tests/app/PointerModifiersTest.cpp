// The InputEcho Haxe movie in process behind the Linux view, fed through
// SDL's own event queue (the offscreen video driver stands in for a
// display): the modifier keys pressed before a click, a move or a release
// reach the script's mouse events, and released keys leave them.
#include "app/linux/LinuxView.h"
#include "tests/app/InProcessMovie.h"
#include "tests/app/SdlEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR)

using Lines = std::vector<std::string>;
using Test::Key;
using Test::MouseButton;
using Test::MouseMotion;

class PointerModifiersTest : public InProcessMovieTest {
 protected:
  void TearDown() override {
    InProcessMovieTest::TearDown();
    if (mSdl) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // SDL's video and event subsystems on the offscreen driver; false
  // where SDL has no video.
  bool StartSdl() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    mSdl = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (mSdl) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return mSdl;
  }
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  // What SDL's queue holds goes to the view, as a windowed run's loop
  // hands it over; then one frame.
  void DrainAndStep(LinuxView* view) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) EXPECT_TRUE(view->DispatchEvent(e));
    App->OnUpdateFrame(App->GetFrameTime());
  }

  bool mSdl = false;
};

TEST_F(PointerModifiersTest, KeysHeldThroughSdlEventsReachTheMouseEvents) {
  if (!StartSdl()) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
  if (!Start("InputEcho")) GTEST_SKIP() << "the movie was not built (no haxe)";
  LinuxView view(App);
  TakeLines();

  // A move is kept as the pointer's position until the frame's records
  // are done, with the keys held at the move.
  Push(Key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT));
  Push(MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 40));
  Push(Key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LSHIFT | KMOD_LCTRL));
  Push(MouseMotion(31, 40));
  DrainAndStep(&view);
  EXPECT_EQ(TakeLines(), (Lines{
                             "keyDown 16 0 shift=true",
                             "mouseMove 30 40 shift=true ctrl=false alt=false",
                             "mouseDown 30 40 shift=true ctrl=false alt=false",
                             "keyDown 17 0 shift=true",
                             "mouseMove 31 40 shift=true ctrl=true alt=false",
                             "frame 2",
                         }));

  Push(Key(SDL_KEYUP, SDLK_LSHIFT, KMOD_LCTRL));
  Push(Key(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE));
  Push(Key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT));
  Push(MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 31, 40));
  Push(Key(SDL_KEYUP, SDLK_LALT, KMOD_NONE));
  Push(MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 31, 40));
  DrainAndStep(&view);
  EXPECT_EQ(TakeLines(), (Lines{
                             "keyUp 16 0 shift=false",
                             "keyUp 17 0 shift=false",
                             "keyDown 18 0 shift=false",
                             "mouseUp 31 40 shift=false ctrl=false alt=true",
                             "keyUp 18 0 shift=false",
                             "mouseDown 31 40 shift=false ctrl=false alt=false",
                             "frame 3",
                         }));
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
