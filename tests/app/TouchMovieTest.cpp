// The PlayTouch Haxe movie in process on a host with touch points, fed a
// touch and pointer moves as a host hands them over: the touch's local
// and stage point, primary flag and bubbling, and the related object of
// each mouseOver and mouseOut.
#include "app/linux/LinuxView.h"
#include "movie/display/MovieEvent.h"
#include "tests/app/InProcessMovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR)

using Lines = std::vector<std::string>;

class TouchMovieTest : public InProcessMovieTest {
 protected:
  // One input record and the frame that hands it to the movie.
  void Send(const Vyx::MovieEvent& event) {
    App->HandleEvent(event);
    App->OnUpdateFrame(App->GetFrameTime());
  }
};

// A touch at stage (30, 30) pixels lands on "a" (at (10, 10), scaled 2) at
// its local (10, 10) and bubbles to the parent; the mouse then moves onto
// "a", on to "b" and off both, and each over and out names the object on
// the other side of the change (null for the stage).
TEST_F(TouchMovieTest, TouchesAndPointerChangesReachTheSpritesUnderThem) {
  Ptr<SdlTouchSupport> touch = Ptr<SdlTouchSupport>::Adopt(new SdlTouchSupport);
  if (!Start("PlayTouch", touch.Get())) GTEST_SKIP() << "the movie was not built (no haxe)";
  EXPECT_EQ(TakeLines(), Lines{"inputMode -> touchPoint"});
  Send(Vyx::TouchEvent(Vyx::MovieEvent::kTouchBegin, 1, 30, 30, true));
  EXPECT_EQ(TakeLines(), (Lines{"touchBegin at a: local 10, 10 stage 30, 30 primary true phase 2",
                                "touchBegin at parent: target a phase 3 bubbles true"}));
  Send(Vyx::TouchEvent(Vyx::MovieEvent::kTouchEnd, 1, 30, 30, true));
  EXPECT_EQ(TakeLines(), Lines());
  const struct {
    float X, Y;
    Lines Expected;
  } moves[] = {
      {30, 30, {"mouseOver a related null"}},
      {120, 30, {"mouseOut a related b", "mouseOver b related a"}},
      {300, 200, {"mouseOut b related null"}},
  };
  for (const auto& m : moves) {
    Send(Vyx::MouseEvent(Vyx::MovieEvent::kMouseMove, m.X, m.Y));
    EXPECT_EQ(TakeLines(), m.Expected) << m.X << ", " << m.Y;
  }
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
