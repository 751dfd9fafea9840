/*
 * Sends host events to a movie instance and checks them at each stage: the answer of HandleEvent,
 * the records in the input queue, the pointer and keyboard states, and the calls that reach the
 * script root. The fixture builds the movie in a heap of its own under a root that records what it
 * is told, and lets it advance once before any input. Pointer, touch, gesture and key events are
 * queued and reach the scripts when a zero-time Advance drains the queue, so tests look at the
 * queue before that pass and at the recorded calls after it. Focus, lifecycle and orientation
 * events take effect inside HandleEvent, with no pass needed.
 */
#include "movie/display/InputEventQueue.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

using Render::PointF;
using Test::Bytes;
using Test::Concat;
using Test::MovieFile;
using Test::PlaceTag;
using Test::SquareShapeTag;
using Test::TestScriptRoot;

// Records what the input processing tells the script side.
class RecordingRoot : public TestScriptRoot {
 public:
  // A copy of the pointer's values at the time of the call. The MouseState itself goes on changing
  // with later events, so keeping its address would show only the last values. Top is a plain
  // pointer, meant for comparison while the movie lives.
  struct PointerCall {
    UInt32 Index;
    DisplayObjectBase* Top;
    UInt32 Buttons;
    SInt32 TouchId;
    UInt8 Modifiers;
  };
  struct GestureCall {
    InteractiveObject* Target;
    UInt32 Phase;
  };

  explicit RecordingRoot(MovieImpl* movie) : TestScriptRoot(movie) {}

  void ProcessMouseState(UInt32 index, MouseState* s) override {
    MouseCalls.push_back({index, s->GetTopmostEntity(), s->GetButtons(), s->GetTouchId(), s->GetModifiers()});
  }
  void ProcessTouchState(UInt32 index, MouseState* s) override {
    TouchCalls.push_back({index, s->GetTopmostEntity(), s->GetButtons(), s->GetTouchId(), s->GetModifiers()});
  }
  void ProcessGesture(InteractiveObject* target, UInt32 phase, const PointF&, const PointF&, const float*,
                      UInt32) override {
    Gestures.push_back({target, phase});
  }
  void OnAppLifecycleEvent(const AppLifecycleEvent& event) override { Lifecycle.push_back(event.Status); }
  void OnMovieFocus(bool focused) override { Focus.push_back(focused); }
  void OnOrientationChanged(const OrientationEvent& event) override { Orientations.push_back(event.Orientation); }

  // Calls are kept in order and pile up over passes. A test either clears the lists before a step
  // or counts the total so far.
  std::vector<PointerCall> MouseCalls;
  std::vector<PointerCall> TouchCalls;
  std::vector<GestureCall> Gestures;
  std::vector<UInt32> Lifecycle;
  std::vector<bool> Focus;
  std::vector<UInt32> Orientations;
};

// Accepts whatever input mode is asked for, so the mode a test picks is the one the movie ends up
// with.
class FakeMultitouch : public MultitouchState {
 public:
  UInt32 GetSupportedGestures() const override { return 0xFF; }
  // The touch slot test depends on this number: it holds five touches and expects a sixth to take
  // over a slot.
  UInt32 GetMaxTouchPoints() const override { return 5; }
  bool SetMultitouchInputMode(UInt32) override { return true; }
};

// A 10 x 10 pixel square at (100, 100) pixels on a 550 x 400 stage.
Bytes SquareAt100Movie() { return MovieFile({Concat({SquareShapeTag(1), PlaceTag(1, 1, 2000, 2000)})}); }

class MovieInputTest : public ::testing::Test {
 protected:
  // The order matters: the movie is built inside the heap, the root is built on the movie, and
  // only then can the definition become the root movie.
  void Make(const Bytes& file) {
    ASSERT_TRUE(mLoad.Load(file));
    HeapDesc desc;
    mHeap = Memory::GetGlobalHeap()->CreateHeap("MovieView \"input\"", desc);
    ASSERT_NE(mHeap, nullptr);
    mMovie = new (mHeap) MovieImpl(mHeap);
    // A plain pointer that is valid only as long as mMovie, which holds the one lasting reference.
    mRoot = new RecordingRoot(mMovie);
    mRoot->Release();  // the movie holds it
    ASSERT_TRUE(mRoot->SetRootMovie(mLoad.GetDef()));
    mMovie->Advance(0.0f, 0, false);
  }
  void TearDown() override {
    // The movie lives in mHeap, so it must go before the heap does. Both may be null when Make
    // stopped at a failed assertion.
    if (mMovie) mMovie->Release();
    if (mHeap) mHeap->Release();
  }
  void EnableMultitouch(UInt32 mode) {
    Ptr<State> state = Ptr<State>::Adopt(new FakeMultitouch);
    // The state must be in place before the mode is set. Reading the mode back below stops a test
    // whose mode was not taken.
    mMovie->SetState(kStateId_MultitouchInterface, state.Get());
    mMovie->SetMultitouchInputMode(mode);
    ASSERT_EQ(mMovie->GetMultitouchInputMode(), mode);
  }
  // No time passes, so queued input is processed without the movie moving on to its next frame.
  void Pass() { mMovie->Advance(0.0f, 0, false); }
  Vyx::Test::TestSprite* Root() const { return mRoot->GetRoot(); }

  Vyx::Test::ManualTicks mTicks;
  Vyx::Test::CheckedMovieFixture mLoad;
  Heap* mHeap = nullptr;
  MovieImpl* mMovie = nullptr;
  RecordingRoot* mRoot = nullptr;
};

TEST_F(MovieInputTest, WithoutFocusOnlyTheFocusEventIsTaken) {
  Make(SquareAt100Movie());
  // The answer is "not taken" although the event does its work: the movie is unfocused right
  // after.
  EXPECT_EQ(mMovie->HandleEvent(MovieEvent(MovieEvent::kKillFocus)), kHandle_NotTaken);
  EXPECT_FALSE(mMovie->IsMovieFocused());

  const MouseEvent down(MovieEvent::kMouseDown, 105, 105);
  const KeyEvent key(MovieEvent::kKeyDown, 65, 'a', 'a');
  const CharEvent ch('x');
  const AppLifecycleEvent life(AppLifecycleEvent::kResumed);
  // One event of each kind: pointer, key, character and lifecycle. None may leave a record in the
  // queue or reach the root while the movie has no focus.
  const MovieEvent* dropped[] = {&down, &key, &ch, &life};
  for (const MovieEvent* e : dropped) EXPECT_EQ(mMovie->HandleEvent(*e), kHandle_NotTaken) << e->Type;
  EXPECT_EQ(mMovie->GetInputQueue()->GetCount(), 0u);
  EXPECT_TRUE(mRoot->Lifecycle.empty());

  SetFocusEvent focus;
  // Lock keys are given per keyboard. Only entry 2 is set, so keyboard 2 shows both flags (0x18)
  // and keyboard 0 stays at 0.
  focus.LockKeys[2] = MovieEvent::kMod_CapsLock | MovieEvent::kMod_NumLock;
  EXPECT_EQ(mMovie->HandleEvent(focus), kHandle_FocusTaken);
  EXPECT_TRUE(mMovie->IsMovieFocused());
  EXPECT_EQ(mMovie->GetKeyboardState(2)->GetModifierFlags(), 0x18);
  EXPECT_EQ(mMovie->GetKeyboardState(0)->GetModifierFlags(), 0);
  EXPECT_EQ(mRoot->Focus, std::vector<bool>({false, true}));
  // The same press that was refused above, so the focus alone makes the difference.
  EXPECT_EQ(mMovie->HandleEvent(down), kHandle_Queued);
}

TEST_F(MovieInputTest, EventsOutsideTheirInputModesAreDropped) {
  Make(SquareAt100Movie());
  const MouseEvent secondMouse(MovieEvent::kMouseDown, 1, 1, 0, 1);  // cursor count is 1
  const TouchEvent touch(MovieEvent::kTouchBegin, 5, 1, 1);
  const GestureEvent gesture(MovieEvent::kGestureBegin, 1, 1, 1);
  // The fixture sets no input-method manager, so there is nobody to take this event.
  const MovieEvent ime(MovieEvent::kIME);
  const MovieEvent unknown(30);
  EXPECT_EQ(mMovie->HandleEvent(secondMouse), kHandle_NotTaken);
  EXPECT_EQ(mMovie->HandleEvent(touch), kHandle_NotTaken);
  EXPECT_EQ(mMovie->HandleEvent(gesture), kHandle_NotTaken);
  EXPECT_EQ(mMovie->HandleEvent(ime), kHandle_NotTaken);
  EXPECT_EQ(mMovie->HandleEvent(unknown), kHandle_NotTaken);

  EnableMultitouch(1);  // touches, no gestures
  EXPECT_EQ(mMovie->HandleEvent(touch), kHandle_Queued);
  EXPECT_EQ(mMovie->HandleEvent(gesture), kHandle_NotTaken);
  EnableMultitouch(2);
  EXPECT_EQ(mMovie->HandleEvent(gesture), kHandle_Queued);
  // The touch and the gesture. Changing the mode in between did not throw out the touch that was
  // already queued.
  EXPECT_EQ(mMovie->GetInputQueue()->GetCount(), 2u);

  // Cursor indices run below the count: with two cursors, index 1 of the press refused at the
  // start becomes valid.
  mMovie->SetMouseCursorCount(2);
  EXPECT_EQ(mMovie->HandleEvent(secondMouse), kHandle_Queued);
}

TEST_F(MovieInputTest, LifecycleAndOrientationReachTheScriptRoot) {
  Make(SquareAt100Movie());
  EXPECT_EQ(mMovie->HandleEvent(AppLifecycleEvent(AppLifecycleEvent::kPaused)), kHandle_Queued);
  EXPECT_EQ(mMovie->HandleEvent(AppLifecycleEvent(AppLifecycleEvent::kResumed)), kHandle_Queued);
  EXPECT_EQ(mRoot->Lifecycle, std::vector<UInt32>({0, 1}));
  EXPECT_EQ(mMovie->HandleEvent(OrientationEvent(3)), kHandle_Queued);
  EXPECT_EQ(mMovie->GetDeviceOrientation(), 3u);
  EXPECT_EQ(mRoot->Orientations, std::vector<UInt32>({3}));
  // Both kinds answer kHandle_Queued, yet nothing waits in the queue: the root heard them during
  // HandleEvent, without a pass.
  EXPECT_EQ(mMovie->GetInputQueue()->GetCount(), 0u);
}

TEST_F(MovieInputTest, KeyDownQueuesACharacterOnlyForPrintableCodesAndEnter) {
  Make(SquareAt100Movie());
  struct Case {
    UInt32 CharCode;
    UInt32 Records;
  };
  // Records counts the key record plus a character record, if any. Codes below 32 (9, 31) and 127
  // give no character, 13 is the exception, and 32 is the first printable one. 0x263A shows that
  // codes wider than a byte arrive whole.
  const Case cases[] = {{13, 2}, {9, 1}, {127, 1}, {31, 1}, {32, 2}, {0x263A, 2}};
  for (const Case& c : cases) {
    InputEventQueue* q = mMovie->GetInputQueue();
    q->Clear();
    mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, 65, 'a', c.CharCode));
    EXPECT_EQ(q->GetCount(), c.Records) << c.CharCode;
    // Takes off the key record, which comes first, so that the next one is the character.
    q->GetNextEvent();
    if (c.Records == 2) {
      const InputEventRecord* r = q->GetNextEvent();
      // A character record has key code 0, which tells it from a key record. The event had no
      // modifiers, so the 0x80 below is added when the record is queued.
      EXPECT_EQ(r->Key.KeyCode, 0u);
      EXPECT_EQ(r->Key.CharCode, c.CharCode);
      EXPECT_EQ(r->Key.Modifiers, 0x80);
    }
  }
  mMovie->GetInputQueue()->Clear();
  // Code 13 makes two records on the way down but one on the way up: a release never queues a
  // character.
  mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyUp, 65, 'a', 13));
  EXPECT_EQ(mMovie->GetInputQueue()->GetCount(), 1u);
}

TEST_F(MovieInputTest, ModifierKeysRecordTheirSide) {
  Make(SquareAt100Movie());
  struct Case {
    UInt32 KeyCode;
    UInt8 Modifiers;
    UInt32 Sided, OtherSide;
  };
  const UInt8 right = MovieEvent::kMod_RightSide;
  // The left code is 160 + 2 * (key - 16) and the right one is one higher. Key 18 thus gives 164
  // or 165, key 17 gives 162 or 163, and key 16 gives 160 or 161. Without the right-side flag the
  // left code is used.
  const Case cases[] = {{18, right, 165, 164}, {18, 0, 164, 165}, {17, right, 163, 162}, {16, 0, 160, 161}};
  KeyboardState* keyboard = mMovie->GetKeyboardState(0);
  for (const Case& c : cases) {
    // The state is read with no pass in between, so key state follows HandleEvent directly. The
    // plain code and the sided code go down together.
    mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, c.KeyCode, 0, 0, c.Modifiers));
    EXPECT_TRUE(keyboard->IsKeyDown(c.KeyCode));
    EXPECT_TRUE(keyboard->IsKeyDown(c.Sided)) << c.KeyCode;
    EXPECT_FALSE(keyboard->IsKeyDown(c.OtherSide)) << c.KeyCode;
    // The release carries the same side flag as the press, so it clears the same sided code.
    mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyUp, c.KeyCode, 0, 0, c.Modifiers));
    EXPECT_FALSE(keyboard->IsKeyDown(c.KeyCode));
    EXPECT_FALSE(keyboard->IsKeyDown(c.Sided));
  }
}

TEST_F(MovieInputTest, PointerEventsTakeTheHostsModifierByteToTheirPointer) {
  Make(SquareAt100Movie());
  EnableMultitouch(1);
  MouseEvent down(MovieEvent::kMouseDown, 105, 105);
  down.Modifiers = MovieEvent::kMod_Shift;
  MouseEvent move(MovieEvent::kMouseMove, 106, 106);  // a pending position
  move.Modifiers = MovieEvent::kMod_Control | MovieEvent::kMod_Alt;
  MouseEvent wheel(MovieEvent::kMouseWheel, 106, 106, 0, 0, 1.0f);
  wheel.Modifiers = MovieEvent::kMod_Alt;
  const MouseEvent up(MovieEvent::kMouseUp, 106, 106);
  TouchEvent touch(MovieEvent::kTouchBegin, 5, 105, 105, true);
  touch.Modifiers = MovieEvent::kMod_Shift | MovieEvent::kMod_Control;
  struct Case {
    const MovieEvent* Event;
    bool Touch;
    UInt8 Modifiers;
  };
  // The cases share one movie and run in order. The release comes after events with modifiers and
  // expects 0, which shows that a pointer takes each event's byte afresh and does not gather them
  // up.
  const Case cases[] = {
      {&down, false, MovieEvent::kMod_Shift},
      {&move, false, MovieEvent::kMod_Control | MovieEvent::kMod_Alt},
      {&wheel, false, MovieEvent::kMod_Alt},
      {&up, false, 0},
      {&touch, true, MovieEvent::kMod_Shift | MovieEvent::kMod_Control},
  };
  for (const Case& c : cases) {
    mRoot->MouseCalls.clear();
    mRoot->TouchCalls.clear();
    ASSERT_EQ(mMovie->HandleEvent(*c.Event), kHandle_Queued) << c.Event->Type;
    // One pass per event, so each event must make exactly one call, on the mouse list or on the
    // touch list.
    Pass();
    const std::vector<RecordingRoot::PointerCall>& calls = c.Touch ? mRoot->TouchCalls : mRoot->MouseCalls;
    ASSERT_EQ(calls.size(), 1u) << c.Event->Type;
    EXPECT_EQ(calls[0].Modifiers, c.Modifiers) << c.Event->Type;
  }
}

TEST_F(MovieInputTest, AKeyDownReachesTheLevelsThenAsItsKeyPress) {
  Make(SquareAt100Movie());
  struct Case {
    UInt32 Type, KeyCode;
    UInt8 Ascii;
    std::vector<UInt32> Heard;
  };
  // Heard is an ordered list: the key press follows the key down. A key without a key-press code
  // stops after the first, and a release makes no key press.
  const Case cases[] = {
      {MovieEvent::kKeyDown, 65, 'a', {kEvent_KeyDown, kEvent_KeyPress}},
      {MovieEvent::kKeyDown, 37, 0, {kEvent_KeyDown, kEvent_KeyPress}},  // Left: key-press code 1
      {MovieEvent::kKeyDown, 16, 0, {kEvent_KeyDown}},                   // Shift has no key-press code
      {MovieEvent::kKeyUp, 65, 'a', {kEvent_KeyUp}},
  };
  for (const Case& c : cases) {
    Root()->Binding.Events.clear();
    mMovie->HandleEvent(KeyEvent(c.Type, c.KeyCode, c.Ascii));
    Pass();
    std::vector<UInt32> heard;
    // The pass may add other events to the same list, so only the three key kinds are compared.
    for (UInt32 id : Root()->Binding.Events)
      if (id == kEvent_KeyDown || id == kEvent_KeyUp || id == kEvent_KeyPress) heard.push_back(id);
    EXPECT_EQ(heard, c.Heard) << c.KeyCode;
  }
}

TEST_F(MovieInputTest, HostPixelsMapThroughTheViewportToStageTwips) {
  Make(SquareAt100Movie());
  struct Case {
    SInt32 Width, Height;  // viewport, pixels (show all)
    PointF Host;           // pixels
    PointF Stage;          // twips
  };
  // The stage is 550 x 400 pixels and the smaller ratio sets the scale. For 1100 x 1000 that is
  // min(2, 2.5) = 2, so the picture is 800 high with 100 above it, and host y 110 gives (110 -
  // 100) / 2 * 20 = 100 twips. For 2200 x 800 the scale is 2 again, and host x 560 gives (560 -
  // 550) / 2 * 20 = 100.
  const Case cases[] = {
      {550, 400, PointF(3, 4), PointF(60, 80)},
      {1100, 800, PointF(210, 210), PointF(2100, 2100)},
      {1100, 1000, PointF(210, 110), PointF(2100, 100)},    // letterboxed: 100 pixels above
      {2200, 800, PointF(560, 20), PointF(100, 200)},       // pillarboxed: 550 pixels left
      // Pixels that are no float multiple of a twip land on whole twips.
      {550, 400, PointF(282.8f, 4.35f), PointF(5656, 87)},
      {1100, 800, PointF(565.6f, 0.3f), PointF(5656, 3)},
  };
  for (const Case& c : cases) {
    Viewport v;
    v.BufferWidth = v.Width = c.Width;
    v.BufferHeight = v.Height = c.Height;
    mMovie->SetViewport(v);
    mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, c.Host.x, c.Host.y));
    // The press is released in the same pass, so every case ends with no button held, as checked
    // below.
    mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseUp, c.Host.x, c.Host.y));
    Pass();
    const PointF p = mMovie->GetMousePosition(0);
    EXPECT_NEAR(p.x, c.Stage.x, 0.01) << c.Width << "x" << c.Height;
    EXPECT_NEAR(p.y, c.Stage.y, 0.01) << c.Width << "x" << c.Height;
    // The checks above allow a small error. This one doesn't: the stored position must be a whole
    // number of twips, as with 282.8 * 20 = 5656.
    EXPECT_EQ(p.x, std::round(p.x)) << c.Host.x;
    EXPECT_EQ(p.y, std::round(p.y)) << c.Host.y;
    // GetMouseState maps the stored twips back to host pixels. The odd starting values show that
    // all three outputs are really written.
    float x = -1, y = -1;
    UInt32 buttons = 99;
    mMovie->GetMouseState(0, &x, &y, &buttons);
    EXPECT_NEAR(x, c.Host.x, 0.01);
    EXPECT_NEAR(y, c.Host.y, 0.01);
    EXPECT_EQ(buttons, 0u);
  }
  float x = -1;
  // For an index with no cursor the output stays untouched, so x keeps its -1. Outputs that aren't
  // wanted may be null.
  mMovie->GetMouseState(1, &x, nullptr, nullptr);  // beyond the cursor count
  EXPECT_EQ(x, -1.0f);
}

TEST_F(MovieInputTest, PressOnTheShapeReachesTheLevelAndFindsItsSprite) {
  Make(SquareAt100Movie());
  // These points are in twips: 2100 is pixel 105, inside the square's 2000 to 2200. The answer is
  // the sprite that holds the shape, not the shape itself.
  EXPECT_EQ(mMovie->GetTopMostEntity(PointF(2100, 2100), 0, true, nullptr), Root());
  EXPECT_EQ(mMovie->GetTopMostEntity(PointF(100, 100), 0, true, nullptr), nullptr);
  EXPECT_EQ(mMovie->GetTopMostEntity(PointF(2100, 2100), 0, true, Root()), nullptr);  // ignored

  Root()->Binding.Events.clear();
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, 105, 105));
  Pass();
  // A reference to the sprite's own list, so after the clear below it shows the events of the
  // release.
  const std::vector<UInt32>& events = Root()->Binding.Events;
  EXPECT_NE(std::find(events.begin(), events.end(), UInt32(kEvent_MouseDown)), events.end());
  // A press brings its position with it, so a move is heard although the host sent none.
  EXPECT_NE(std::find(events.begin(), events.end(), UInt32(kEvent_MouseMove)), events.end());
  ASSERT_EQ(mRoot->MouseCalls.size(), 1u);
  EXPECT_EQ(mRoot->MouseCalls[0].Top, Root());
  EXPECT_EQ(mRoot->MouseCalls[0].Buttons, 1u);

  Root()->Binding.Events.clear();
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseUp, 300, 300));
  Pass();
  // The level hears the release even though it happens off the square, where no entity is under
  // the pointer.
  EXPECT_NE(std::find(events.begin(), events.end(), UInt32(kEvent_MouseUp)), events.end());
  ASSERT_EQ(mRoot->MouseCalls.size(), 2u);
  EXPECT_EQ(mRoot->MouseCalls[1].Top, nullptr);
  EXPECT_EQ(mRoot->MouseCalls[1].Buttons, 0u);
}

TEST_F(MovieInputTest, HitTestByCondition) {
  Make(SquareAt100Movie());
  struct Case {
    float X, Y;
    UInt32 Condition;
    bool Hit;
  };
  // Points are in host pixels, with the square at 100 to 110. Condition 4 answers false even on
  // the square.
  const Case cases[] = {
      {105, 105, 1, true}, {300, 300, 1, false}, {105, 105, 3, true}, {105, 105, 0, true},
      {50, 50, 0, false},  {105, 105, 4, false},
      // The sprite under the point takes no mouse input on the script side.
      {105, 105, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mMovie->HitTest(c.X, c.Y, c.Condition, 0), c.Hit) << c.X << "," << c.Y << " cond " << c.Condition;
}

TEST_F(MovieInputTest, NotifyMouseStateQueuesOnlyChangedButtons) {
  Make(SquareAt100Movie());
  mMovie->NotifyMouseState(1, 1, 0x1, 0);
  // Changes are worked out against the processed state, so the first press has to go through a
  // pass before the next calls can be compared with it.
  Pass();
  UInt32 buttons = 0;
  mMovie->GetMouseState(0, nullptr, nullptr, &buttons);
  ASSERT_EQ(buttons, 1u);

  InputEventQueue* q = mMovie->GetInputQueue();
  // Held 0x1 against reported 0x5 differs in bit 0x4 only, so one press record with buttons 4 is
  // queued and the held button isn't repeated.
  mMovie->NotifyMouseState(1, 1, 0x5, 0);
  ASSERT_EQ(q->GetCount(), 1u);
  EXPECT_EQ(q->GetPendingMask(), 0u);  // the press carries the position
  const InputEventRecord* r = q->GetNextEvent();
  EXPECT_EQ(r->Mouse.Buttons, 4);
  EXPECT_EQ(r->Mouse.Flags, 0);

  // The record for 0x4 was taken off the queue by hand and never reached the state. Held 0x1
  // against 0x0 therefore gives a single release, of button 1.
  mMovie->NotifyMouseState(1, 1, 0x0, 0);  // the state still holds bit 0 only
  ASSERT_EQ(q->GetCount(), 1u);
  r = q->GetNextEvent();
  EXPECT_EQ(r->Mouse.Buttons, 1);
  EXPECT_EQ(r->Mouse.Flags, InputEventRecord::kMouse_Release);
}

TEST_F(MovieInputTest, TouchesTakeFreeSlotsAndReuseTheSmallestId) {
  Make(SquareAt100Movie());
  EnableMultitouch(1);
  const UInt32 ids[] = {50, 40, 30, 20, 60};
  for (UInt32 id : ids) mMovie->HandleEvent(TouchEvent(MovieEvent::kTouchBegin, id, 105, 105));
  Pass();
  // Touches fill indices 1 to 5 in order of arrival: 50 gets 1 and 60 gets 5.
  for (UInt32 i = 0; i < 5; ++i) EXPECT_EQ(mMovie->FindMouseIndexByTouchId(SInt32(ids[i])), SInt32(i + 1));
  ASSERT_EQ(mRoot->TouchCalls.size(), 5u);
  EXPECT_EQ(mRoot->TouchCalls[0].Top, Root());
  EXPECT_EQ(mRoot->TouchCalls[0].Buttons, 1u);

  // With no free slot the new touch takes the one with the smallest id. That is 20 at index 4,
  // which can't be found afterwards.
  mMovie->HandleEvent(TouchEvent(MovieEvent::kTouchBegin, 10, 105, 105));  // all five are held
  mMovie->HandleEvent(TouchEvent(MovieEvent::kTouchMove, 99, 105, 105));   // nobody holds 99
  Pass();
  EXPECT_EQ(mMovie->FindMouseIndexByTouchId(10), 4);
  EXPECT_EQ(mMovie->FindMouseIndexByTouchId(20), -1);
  // Five calls from before plus one for touch 10. The move of the unknown touch 99 makes none.
  EXPECT_EQ(mRoot->TouchCalls.size(), 6u);

  mMovie->HandleEvent(TouchEvent(MovieEvent::kTouchEnd, 10, 105, 105));
  Pass();
  ASSERT_EQ(mRoot->TouchCalls.size(), 7u);
  EXPECT_EQ(mRoot->TouchCalls.back().Index, 4u);
  EXPECT_EQ(mRoot->TouchCalls.back().Buttons, 0u);
  // The end is still delivered at index 4 with no buttons, and only then is the slot given up.
  // Touch 77 gets it next, as it is the only free one.
  EXPECT_EQ(mMovie->FindMouseIndexByTouchId(10), -1);
  mMovie->HandleEvent(TouchEvent(MovieEvent::kTouchBegin, 77, 105, 105));
  Pass();
  EXPECT_EQ(mMovie->FindMouseIndexByTouchId(77), 4);
}

TEST_F(MovieInputTest, GestureTargetLastsFromBeginToEnd) {
  Make(SquareAt100Movie());
  EnableMultitouch(2);
  mMovie->HandleEvent(GestureEvent(MovieEvent::kGestureBegin, 1, 105, 105));
  // This point is off the square, but the update still goes to the object found at the beginning,
  // as the gesture's target isn't looked up again.
  mMovie->HandleEvent(GestureEvent(MovieEvent::kGesture, 1, 300, 300));
  Pass();
  // The target outlasts the pass because no end has come yet. The end event below is still sent to
  // it before it is cleared.
  EXPECT_EQ(mMovie->GetGestureTarget(), Root());
  mMovie->HandleEvent(GestureEvent(MovieEvent::kGestureEnd, 1, 300, 300));
  Pass();
  EXPECT_EQ(mMovie->GetGestureTarget(), nullptr);
  ASSERT_EQ(mRoot->Gestures.size(), 3u);
  const UInt32 phases[] = {InputEventRecord::kGesture_Begin, InputEventRecord::kGesture_Update,
                           InputEventRecord::kGesture_End};
  for (UInt32 i = 0; i < 3; ++i) {
    EXPECT_EQ(mRoot->Gestures[i].Target, Root());
    EXPECT_EQ(mRoot->Gestures[i].Phase, phases[i]);
  }
}

TEST_F(MovieInputTest, StillMouseSeesTheDisplayChangeUnderIt) {
  Make(Vyx::Test::MovingSquareMovie());  // the square leaves (5, 5) pixels at the next frame
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, 5, 5));
  Pass();
  ASSERT_EQ(mRoot->MouseCalls.size(), 1u);
  EXPECT_EQ(mRoot->MouseCalls[0].Top, Root());

  // The square moves from 0..10 to 10..20 pixels and the pointer stays at (5, 5). The advance and
  // the pass after it make one more call between them, now with nothing under the pointer.
  mMovie->Advance(mMovie->GetFrameTime(), 0, false);
  Pass();
  ASSERT_EQ(mRoot->MouseCalls.size(), 2u);
  EXPECT_EQ(mRoot->MouseCalls[1].Top, nullptr);
  Pass();  // nothing changed since
  EXPECT_EQ(mRoot->MouseCalls.size(), 2u);
}

TEST_F(MovieInputTest, LosingFocusResetsPointersAndKeys) {
  Make(SquareAt100Movie());
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, 105, 105));
  mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, 65, 'a'));
  // The pass puts the press and the key into the states first, so the loss of focus has something
  // to reset.
  Pass();
  EXPECT_TRUE(mMovie->GetKeyboardState(0)->IsKeyDown(65));
  mMovie->HandleEvent(MovieEvent(MovieEvent::kKillFocus));
  UInt32 buttons = 9;
  mMovie->GetMouseState(0, nullptr, nullptr, &buttons);
  EXPECT_EQ(buttons, 0u);
  EXPECT_FALSE(mMovie->GetKeyboardState(0)->IsKeyDown(65));
  EXPECT_FALSE(mMovie->GetMouseStateRecord(0)->IsPresent());
}

// The key queued before the loss still reaches the movie, then the
// keyboard focus goes.
TEST_F(MovieInputTest, LosingFocusDeliversTheQueuedInputFirstThenDropsTheKeyboardFocus) {
  Make(SquareAt100Movie());
  // The focus is in place at once, as the next line finds it without a pass.
  ASSERT_TRUE(mMovie->QueueSetFocus(Root(), 0, MovieImpl::kFocusReason_Reset));
  ASSERT_EQ(mMovie->GetFocusedObject(0), Root());
  Root()->Binding.Events.clear();
  mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, 65, 'a'));
  // There is no pass after this: the focus loss itself drains the queue. The key must go out while
  // the sprite is still focused, so delivery comes before the focus is dropped.
  mMovie->HandleEvent(MovieEvent(MovieEvent::kKillFocus));
  EXPECT_EQ(mMovie->GetInputQueue()->GetCount(), 0u);
  EXPECT_NE(std::find(Root()->Binding.Events.begin(), Root()->Binding.Events.end(), UInt32(kEvent_KeyDown)),
            Root()->Binding.Events.end());
  EXPECT_EQ(mMovie->GetFocusedObject(0), nullptr);
}

// Two moves before one pass are two pointer updates, in order: the square
// under the first is seen although the second leaves it; a flood of moves
// shares one position.
TEST_F(MovieInputTest, EachMoveIsProcessedInItsOrder) {
  Make(SquareAt100Movie());
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, 105, 105));
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, 300, 300));
  mRoot->MouseCalls.clear();
  Pass();
  ASSERT_EQ(mRoot->MouseCalls.size(), 2u);
  EXPECT_EQ(mRoot->MouseCalls[0].Top, Root());
  EXPECT_EQ(mRoot->MouseCalls[1].Top, nullptr);

  // A flood of moves cannot push a press out of the ring.
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, 105, 105));
  // Three times as many moves as the ring has room for, with x going from 200 to 206 so that
  // neighbouring moves differ. All of them are off the square.
  for (int i = 0; i < 3 * int(InputEventQueue::kCapacity); ++i)
    mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, float(200 + i % 7), 200));
  EXPECT_LT(mMovie->GetInputQueue()->GetCount(), InputEventQueue::kCapacity);
  mRoot->MouseCalls.clear();
  Pass();
  ASSERT_FALSE(mRoot->MouseCalls.empty());
  // The first call is the press, still on the square with its button down, so the moves neither
  // replaced it nor changed its position.
  EXPECT_EQ(mRoot->MouseCalls[0].Top, Root());
  EXPECT_EQ(mRoot->MouseCalls[0].Buttons, 1u);
}

TEST_F(MovieInputTest, DragInitKeepsTheGrabOffsetUnlessLockedToTheCentre) {
  Make(SquareAt100Movie());
  mMovie->SetMousePosition(0, PointF(2100, 2300));
  struct Case {
    bool LockCentre;
    PointF Offset;
  };
  // The offset is the object's origin minus the mouse position: (0, 0) - (2100, 2300) for the root
  // sprite. Locking to the centre makes it zero, so the object then sits on the pointer.
  const Case cases[] = {{false, PointF(-2100, -2300)}, {true, PointF(0, 0)}};
  for (const Case& c : cases) {
    MovieImpl::DragState drag;
    // Set before Init, which needs the object to work out the offset.
    drag.pObject = Root();
    drag.Init(mMovie, c.LockCentre, 0);
    EXPECT_EQ(drag.Offset, c.Offset);
    mMovie->SetDragState(drag);
    EXPECT_TRUE(mMovie->IsDragging(0));
    EXPECT_TRUE(mMovie->IsTouchDragging(0));
    EXPECT_EQ(mMovie->FindDragIndex(Root()), 0);
    // Drags are cleared by object, not by pointer index. A slot that isn't in use has mouse index
    // -1.
    mMovie->ClearDragStatesOf(Root());
    EXPECT_FALSE(mMovie->IsDragging(0));
    EXPECT_EQ(mMovie->GetDragState(0).MouseIndex, -1);
  }
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
