// The GestureEcho Haxe movie in process, fed gestures as a host hands
// them over: the event classes, types and phases the listeners get, the
// local point in the target's space and the offsets in its parent's
// space (the child's own scale differs from its parent's); a host that
// accepts gesture modes takes "mixed", the Linux view's touch support
// refuses it and no gesture reaches the movie.
#include "app/linux/LinuxView.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "tests/app/InProcessMovie.h"
#include "tests/movie/display/MovieFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR)

// A host with touch points and all four transform gestures that takes
// every input mode.
class GestureHost : public Vyx::MultitouchState {
 public:
  UInt32 GetSupportedGestures() const override { return 0xF; }
  UInt32 GetMaxTouchPoints() const override { return 2; }
  bool SetMultitouchInputMode(UInt32) override { return true; }
};

using Lines = std::vector<std::string>;

class GestureInputTest : public InProcessMovieTest {
 protected:
  // GestureEcho with the multitouch state of the host; false when the
  // movie was not built.
  bool Start(Vyx::State* multitouch) { return InProcessMovieTest::Start("GestureEcho", multitouch); }
  // One gesture record at viewport (x, y) pixels, and the frame that
  // hands it to the movie.
  void Gesture(UInt32 type, UInt32 kinds, float x, float y, float offsetX, float offsetY, float scaleX = 1,
               float scaleY = 1, float rotation = 0) {
    Vyx::GestureEvent e(type, kinds, x, y);
    e.OffsetX = offsetX;
    e.OffsetY = offsetY;
    e.Values[0] = scaleX;
    e.Values[1] = scaleY;
    e.Values[2] = rotation;
    App->HandleEvent(e);
    App->OnUpdateFrame(App->GetFrameTime());
  }
};

constexpr UInt32 kPan = 1, kZoom = 2, kRotate = 4;

TEST_F(GestureInputTest, APanOnAScaledParentsChildGivesOffsetsInTheParentsSpace) {
  Ptr<GestureHost> host = Ptr<GestureHost>::Adopt(new GestureHost);
  if (!Start(host.Get())) GTEST_SKIP() << "the movie was not built (no haxe)";
  EXPECT_EQ(TakeLines(), Lines{"inputMode -> mixed, supportsGestureEvents true"});
  const std::string bubbled = "gesturePan bubbles to parent, eventPhase 3";
  struct Step {
    UInt32 Type;
    float X, Y;
    Lines Expected;
  };
  // The target is picked where the gesture begins and kept to its end.
  const Step steps[] = {
      {Vyx::MovieEvent::kGestureBegin, 30, 30,
       {"gesturePan on child phase begin local 20,20 stage 30,30 offset 10,5 scale 1,1 rotation 0 bubbles true "
        "cancelable false",
        bubbled}},
      {Vyx::MovieEvent::kGesture, 300, 300,
       {"gesturePan on child phase update local 290,290 stage 300,300 offset 10,5 scale 1,1 rotation 0 bubbles true "
        "cancelable false",
        bubbled}},
      {Vyx::MovieEvent::kGestureEnd, 50, 30,
       {"gesturePan on child phase end local 40,20 stage 50,30 offset 10,5 scale 1,1 rotation 0 bubbles true "
        "cancelable false",
        bubbled}},
      // The lone sprite's parent is the unscaled root: the stage offsets.
      {Vyx::MovieEvent::kGestureSimple, 210, 10,
       {"gesturePan on lone phase all local 10,10 stage 210,10 offset 20,10 scale 1,1 rotation 0 bubbles true "
        "cancelable false"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "type " << s.Type);
    Gesture(s.Type, kPan, s.X, s.Y, 20, 10);
    EXPECT_EQ(TakeLines(), s.Expected);
  }
}

TEST_F(GestureInputTest, EachKindOfTheMaskIsOneEventWithTheGesturesValues) {
  Ptr<GestureHost> host = Ptr<GestureHost>::Adopt(new GestureHost);
  if (!Start(host.Get())) GTEST_SKIP() << "the movie was not built (no haxe)";
  TakeLines();
  Gesture(Vyx::MovieEvent::kGestureSimple, kPan | kZoom | kRotate, 220, 20, -4, 6, 1.5, 0.5, 30);
  EXPECT_EQ(TakeLines(),
            (Lines{"gesturePan on lone phase all local 20,20 stage 220,20 offset -4,6 scale 1.5,0.5 rotation 30 "
                   "bubbles true cancelable false",
                   "gestureZoom on lone phase all local 20,20 stage 220,20 offset -4,6 scale 1.5,0.5 rotation 30 "
                   "bubbles true cancelable false",
                   "gestureRotate on lone phase all local 20,20 stage 220,20 offset -4,6 scale 1.5,0.5 rotation 30 "
                   "bubbles true cancelable false"}));
}

// The local point is worked out when the listener first reads it: the
// flat sprite's matrix is singular by then, so only its translation is
// undone.
TEST_F(GestureInputTest, ASingularTargetUndoesOnlyItsTranslation) {
  Ptr<GestureHost> host = Ptr<GestureHost>::Adopt(new GestureHost);
  if (!Start(host.Get())) GTEST_SKIP() << "the movie was not built (no haxe)";
  TakeLines();
  Gesture(Vyx::MovieEvent::kGestureSimple, kPan, 310, 10, 20, 10);
  EXPECT_EQ(TakeLines(), Lines{"gesturePan on flat phase all local 10,10 stage 310,10 offset 20,10 scale 1,1 "
                               "rotation 0 bubbles true cancelable false"});
}

// A second touch point while the primary one is down on the child: soon
// on the same object a two-finger tap, later a press and tap with the
// second point as its tap point.
TEST_F(GestureInputTest, ASecondTouchPointGivesTwoFingerTapOrPressAndTap) {
  Vyx::Test::ManualTicks ticks;  // from before the movie starts, so that its timer runs on it
  Ptr<GestureHost> host = Ptr<GestureHost>::Adopt(new GestureHost);
  if (!Start(host.Get())) GTEST_SKIP() << "the movie was not built (no haxe)";
  TakeLines();
  struct Case {
    UInt64 MicrosBetween;
    Lines Expected;
  };
  const Case cases[] = {
      {0,
       {"gestureTwoFingerTap on child phase all local 20,20 stage 30,30 bubbles true cancelable false",
        "gestureTwoFingerTap bubbles to parent, eventPhase 3"}},
      {301000,
       {"gesturePressAndTap on child phase all local 20,20 stage 30,30 tapLocal 30,40 tapStage 40,50 bubbles true "
        "cancelable false",
        "gesturePressAndTap bubbles to parent, eventPhase 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.MicrosBetween << " us between");
    App->HandleEvent(Vyx::TouchEvent(Vyx::MovieEvent::kTouchBegin, 1, 30, 30, true));
    App->OnUpdateFrame(App->GetFrameTime());
    ticks.Now += c.MicrosBetween;
    App->HandleEvent(Vyx::TouchEvent(Vyx::MovieEvent::kTouchBegin, 2, 40, 50));
    App->OnUpdateFrame(App->GetFrameTime());
    EXPECT_EQ(TakeLines(), c.Expected);
    App->HandleEvent(Vyx::TouchEvent(Vyx::MovieEvent::kTouchEnd, 2, 40, 50));
    App->HandleEvent(Vyx::TouchEvent(Vyx::MovieEvent::kTouchEnd, 1, 30, 30, true));
    App->OnUpdateFrame(App->GetFrameTime());
    TakeLines();
  }
}

TEST_F(GestureInputTest, TheLinuxViewsTouchSupportRefusesMixedAndNoGestureArrives) {
  Ptr<SdlTouchSupport> touch = Ptr<SdlTouchSupport>::Adopt(new SdlTouchSupport);
  if (!Start(touch.Get())) GTEST_SKIP() << "the movie was not built (no haxe)";
  EXPECT_EQ(TakeLines(), Lines{"inputMode -> none, supportsGestureEvents false"});
  Gesture(Vyx::MovieEvent::kGestureSimple, kPan, 30, 30, 20, 10);
  EXPECT_EQ(TakeLines(), Lines());
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
