// Button display objects placed by the timeline from DefineButton2: the
// mouse-state machine with its state sounds, hit tests through the hit
// state, the focus rectangle's fallback states, focus roll events, key
// presses and unloading.
#include "movie/display/Button.h"

#include "movie/display/MovieImpl.h"
#include "movie/load/ButtonDef.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/SoundDef.h"
#include "render/NodeRef.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

using Ambrel::Test::SwfWriter;
using Test::Bytes;
using Test::Concat;
using Test::MovieFile;
using Test::PlaceTag;
using Test::SquareShapeTag;
using MovieFixture = Vyx::Test::CheckedMovieFixture;

constexpr uint16_t kShape = 1;  // a 10 x 10 pixel square at its origin
constexpr uint16_t kButton = 2;
// BUTTONRECORD state bits as the file writes them.
constexpr uint8_t kUp = 0x1, kOver = 0x2, kDown = 0x4, kHit = 0x8;

struct Record {
  uint8_t States;
  int32_t X, Y;  // twips
};

// DefineButton2 kButton showing the square once per record.
Bytes ButtonTag(bool trackAsMenu, const std::vector<Record>& records) {
  SwfWriter body;
  body.U16(kButton).U8(trackAsMenu ? 1 : 0).U16(0);
  uint16_t depth = 1;
  for (const Record& r : records) {
    body.U8(r.States).U16(kShape).U16(depth++).Matrix(false, 0, 0, false, 0, 0, r.X, r.Y);
    body.Cxform(4, false, false, nullptr, nullptr, 0);
  }
  body.U8(0);
  return SwfWriter().Tag(34, body).GetBytes();
}

// Sounds 10 to 13, 8-bit mono at 44100 Hz, of 10 to 13 samples: the
// sample count minus 10 names the sound. DefineButtonSound gives the
// button sound 10 + i for state change i.
Bytes ButtonSoundTags() {
  Bytes out;
  SwfWriter sounds;
  sounds.U16(kButton);
  for (uint16_t i = 0; i < 4; ++i) {
    SwfWriter body;
    body.U16(10 + i).Bits(3, 4).Bits(3, 2).Bits(0, 1).Bits(0, 1).U32(10 + i).Fill(0x80, 10 + i);
    out = Concat({out, SwfWriter().Tag(14, body).GetBytes()});
    sounds.U16(10 + i).U8(0);
  }
  return Concat({out, SwfWriter().Tag(17, sounds).GetBytes()});
}

// The button at depth 1, placed at (100, 100) pixels, with its sounds.
Bytes ButtonMovie(bool trackAsMenu, const std::vector<Record>& records) {
  return MovieFile({Concat({SquareShapeTag(kShape), ButtonTag(trackAsMenu, records), ButtonSoundTags(),
                            PlaceTag(1, kButton, 2000, 2000)})});
}

// The state sounds the renderer was asked to play, in order.
std::vector<SInt32> PlayedSounds(const Ambrel::Test::RecordingSoundRenderer& renderer) {
  std::vector<SInt32> out;
  for (SoundSample* s : renderer.PlayedSamples)
    out.push_back(SInt32(static_cast<Ambrel::Test::RecordingSample*>(s)->pData->GetSampleCount()) - 10);
  return out;
}

const std::vector<Record> kAllStates = {{kUp | kOver | kDown | kHit, 0, 0}};

CoreEvent MouseEventOf(UInt32 id, UInt32 keyCode = 0) {
  CoreEvent e(id, 0);
  e.KeyCode = keyCode;
  return e;
}

class ButtonTest : public ::testing::Test {
 protected:
  void Play(const Bytes& file) {
    ASSERT_TRUE(mFixture.LoadAndPlay(file));
    mFixture.Start();
    mMovie = mFixture.GetMovie();
    DisplayObjectBase* o = mFixture.GetRoot()->GetDisplayList().GetDisplayObjectAtDepth(mFixture.GetRoot(), 1);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->GetObjectType(), 6u);
    mButton = static_cast<TimelineButton*>(o);
  }
  void TearDown() override { EXPECT_TRUE(Ambrel::Test::InvariantsHold(mFixture)); }
  TimelineButtonBinding& Binding() { return mButton->GetTimelineBinding(); }
  // The ids the binding was asked to dispatch.
  std::vector<UInt32> Dispatched() {
    std::vector<UInt32> ids;
    for (const CoreEvent& e : Binding().Dispatched) ids.push_back(e.Id);
    return ids;
  }
  InteractiveObject* TopAt(float xPixels, float yPixels) {
    return mMovie->GetTopMostEntity(Render::PointF(xPixels * 20, yPixels * 20), 0, true, nullptr);
  }

  MovieFixture mFixture;
  MovieImpl* mMovie = nullptr;
  TimelineButton* mButton = nullptr;
};

// Each case drives one button through mouse events: the mouse states it
// shows and the state sounds it starts.
TEST_F(ButtonTest, MouseEventsStepTheMouseStateAndStartStateSounds) {
  struct Case {
    const char* Name;
    bool TrackAsMenu;
    std::vector<UInt32> Events;
    std::vector<UInt32> States;
    std::vector<SInt32> Sounds;
  };
  const Case cases[] = {
      {"press, release", false, {kEvent_Press, kEvent_Release}, {1, 2}, {2, 3}},
      {"press, drag out, release outside",
       false,
       {kEvent_Press, kEvent_DragOut, kEvent_ReleaseOutside},
       {1, 2, 0},
       {2}},
      {"menu: press, drag out", true, {kEvent_Press, kEvent_DragOut}, {1, 0}, {2}},
      {"roll over, roll out", false, {kEvent_RollOver, kEvent_RollOut}, {2, 0}, {1, 0}},
      {"drag over, mouse up", false, {kEvent_DragOver, kEvent_MouseUp}, {1, 2}, {}},
      {"key press leaves the state", false, {kEvent_RollOver, kEvent_KeyPress}, {2, 2}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MovieFixture fixture;
    Ptr<Vyx::Test::FakeSoundRenderer> renderer = Ptr<Vyx::Test::FakeSoundRenderer>::Adopt(new Vyx::Test::FakeSoundRenderer);
    Ptr<AudioState> audio = Ptr<AudioState>::Adopt(new AudioState(renderer.Get()));
    ASSERT_TRUE(fixture.GetLoader()->SetState(kStateId_Audio, audio.Get()));
    ASSERT_TRUE(fixture.LoadAndPlay(ButtonMovie(c.TrackAsMenu, kAllStates)));
    fixture.Start();
    auto* button = static_cast<TimelineButton*>(
        fixture.GetRoot()->GetDisplayList().GetDisplayObjectAtDepth(fixture.GetRoot(), 1));
    ASSERT_NE(button, nullptr);
    // The first shown state is the one the binding built the states for.
    button->GetTimelineBinding().ShownStates.clear();
    for (UInt32 id : c.Events) EXPECT_EQ(button->OnMouseEvent(MouseEventOf(id)), 1u) << id;
    EXPECT_EQ(button->GetTimelineBinding().ShownStates, c.States);
    EXPECT_EQ(PlayedSounds(*renderer), c.Sounds);
    EXPECT_EQ(button->GetTimelineBinding().Dispatched.size(), c.Events.size());
    EXPECT_TRUE(Ambrel::Test::InvariantsHold(fixture));
  }
}

TEST_F(ButtonTest, RollOverWithThePointerHeldAnswersFalseUnlessTrackedAsMenu) {
  for (bool menu : {false, true}) {
    SCOPED_TRACE(menu ? "track as menu" : "normal");
    MovieFixture fixture;
    ASSERT_TRUE(fixture.LoadAndPlay(ButtonMovie(menu, kAllStates)));
    fixture.Start();
    MovieImpl* movie = fixture.GetMovie();
    auto* button = static_cast<TimelineButton*>(
        fixture.GetRoot()->GetDisplayList().GetDisplayObjectAtDepth(fixture.GetRoot(), 1));
    ASSERT_NE(button, nullptr);
    // Pressed outside the button, then moved onto it.
    movie->HandleEvent(SetFocusEvent());
    movie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, 5, 5));
    fixture.Start();
    movie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, 105, 105));
    fixture.Start();
    ASSERT_EQ(movie->GetMouseStateRecord(0)->GetButtons() & 1, 1u);
    ASSERT_EQ(movie->GetMouseStateRecord(0)->GetPrevButtons() & 1, 1u);
    button->GetTimelineBinding().ShownStates.clear();

    const UInt32 answer = button->OnMouseEvent(MouseEventOf(kEvent_RollOver));
    if (menu) {
      EXPECT_EQ(answer, 1u);
      EXPECT_EQ(button->GetMouseState(), Button::kMouse_Down);
      EXPECT_EQ(button->GetTimelineBinding().ShownStates, std::vector<UInt32>({Button::kMouse_Down}));
    } else {
      EXPECT_EQ(answer, 0u);
      EXPECT_EQ(button->GetMouseState(), Button::kMouse_Up);
      EXPECT_TRUE(button->GetTimelineBinding().ShownStates.empty());
      EXPECT_TRUE(button->GetTimelineBinding().Dispatched.empty());
    }
  }
}

TEST_F(ButtonTest, PointerHitsOnlyTheHitStateAndBoundsFollowTheShownState) {
  // Up at the origin, over 20 pixels right, hit test 40 pixels right.
  Play(ButtonMovie(false, {{kUp, 0, 0}, {kOver, 400, 0}, {kHit, 800, 0}}));
  Render::RectF bounds;
  mButton->GetBounds(&bounds, Render::Matrix2D::Identity);
  EXPECT_EQ(bounds, Render::RectF(0, 0, 200, 200));

  EXPECT_EQ(TopAt(145, 105), mButton);      // on the hit shape
  EXPECT_EQ(TopAt(105, 105), nullptr);      // on the up shape only
  EXPECT_EQ(TopAt(125, 105), nullptr);      // on the over shape only
  EXPECT_FALSE(mButton->PointTestLocal(Render::PointF(100, 100), kHitTest_Shape));  // inside up, outside hit

  mButton->OnMouseEvent(MouseEventOf(kEvent_RollOver));
  mButton->GetBounds(&bounds, Render::Matrix2D::Identity);
  EXPECT_EQ(bounds, Render::RectF(400, 0, 600, 200));
  EXPECT_TRUE(mButton->PointTestLocal(Render::PointF(500, 100), 0));  // bounds only
  // The shown state's container is the button's only render child.
  Render::ContainerNodeRef own(mButton->GetRenderNode());
  ASSERT_EQ(own.GetChildCount(), 1u);
  EXPECT_EQ(own.GetChild(0), mButton->GetStateRecord(Button::kState_Over).pRenderContainer);

  mButton->SetVisible(false);
  EXPECT_EQ(TopAt(145, 105), nullptr);
}

TEST_F(ButtonTest, WithoutAHitStateNothingHitsAndTheFocusRectFallsBack) {
  struct Case {
    const char* Name;
    std::vector<Record> Records;
    Render::RectF FocusRect;
  };
  const Case cases[] = {
      {"hit state", {{kUp, 0, 0}, {kDown, 400, 0}, {kHit, 800, 0}}, {800, 0, 1000, 200}},
      {"down state", {{kUp, 0, 0}, {kOver, 200, 0}, {kDown, 400, 0}}, {400, 0, 600, 200}},
      {"over state", {{kUp, 0, 0}, {kOver, 200, 0}}, {200, 0, 400, 200}},
      {"up state", {{kUp, 0, 40}}, {0, 40, 200, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MovieFixture fixture;
    ASSERT_TRUE(fixture.LoadAndPlay(ButtonMovie(false, c.Records)));
    fixture.Start();
    auto* button = static_cast<Button*>(
        fixture.GetRoot()->GetDisplayList().GetDisplayObjectAtDepth(fixture.GetRoot(), 1));
    ASSERT_NE(button, nullptr);
    Render::RectF rect;
    button->GetFocusRect(&rect);
    EXPECT_EQ(rect, c.FocusRect);
    const bool hasHitState = button->GetStateRecord(Button::kState_HitTest).Children.GetSize() != 0;
    // Across the button: only the hit shape (40 to 50 pixels right) hits.
    for (float x = 101; x < 150; x += 4) {
      InteractiveObject* top = fixture.GetMovie()->GetTopMostEntity(Render::PointF(x * 20, 2100), 0, true, nullptr);
      EXPECT_EQ(top, hasHitState && x > 140 ? button : nullptr) << x;
    }
  }
}

TEST_F(ButtonTest, KeyboardFocusRollsOverWithTheTabKeyCode) {
  Play(ButtonMovie(false, kAllStates));
  mButton->OnFocusGained(0, MovieImpl::kFocusReason_Press);
  EXPECT_TRUE(Binding().Dispatched.empty());
  mButton->OnFocusGained(0, MovieImpl::kFocusReason_Keyboard);
  ASSERT_EQ(Binding().Dispatched.size(), 1u);
  EXPECT_EQ(Binding().Dispatched[0].Id, UInt32(kEvent_RollOver));
  EXPECT_EQ(Binding().Dispatched[0].KeyCode, 9u);
  EXPECT_EQ(mButton->GetMouseState(), Button::kMouse_Over);

  // With the movie's roll-on-focus field at 1 the state still changes, but
  // the binding is not told.
  mMovie->SetFlags(1u << 28);
  EXPECT_EQ(mButton->OnMouseEvent(MouseEventOf(kEvent_RollOut, 9)), 0u);
  EXPECT_EQ(mButton->GetMouseState(), Button::kMouse_Up);
  EXPECT_EQ(Binding().Dispatched.size(), 1u);
  EXPECT_EQ(mButton->OnMouseEvent(MouseEventOf(kEvent_RollOver)), 1u);  // a pointer's roll-over goes on
}

TEST_F(ButtonTest, FocusChangesRollTheButtonOnlyWithTheFocusRectangleShown) {
  Play(ButtonMovie(false, kAllStates));
  mMovie->SetKeyboardFocusTo(mButton, 0, MovieImpl::kFocusReason_Keyboard);
  ASSERT_EQ(mMovie->GetFocusedObject(0), mButton);
  ASSERT_TRUE(Button::IsFocusedWithRect(mMovie, mButton, 0));
  ASSERT_EQ(Dispatched(), std::vector<UInt32>({kEvent_RollOver}));
  EXPECT_EQ(Binding().Dispatched[0].KeyCode, 9u);
  mMovie->ResetFocus(0);
  ASSERT_EQ(Dispatched(), std::vector<UInt32>({kEvent_RollOver, kEvent_RollOut}));
  EXPECT_EQ(Binding().Dispatched[1].KeyCode, 9u);
  EXPECT_EQ(mButton->GetMouseState(), Button::kMouse_Up);

  // Mouse use hides the rectangle: losing focus then sends nothing.
  mMovie->SetKeyboardFocusTo(mButton, 0, MovieImpl::kFocusReason_Keyboard);
  mMovie->HideFocusRect(0);
  EXPECT_FALSE(Button::IsFocusedWithRect(mMovie, mButton, 0));
  Binding().Dispatched.clear();
  mMovie->ResetFocus(0);
  EXPECT_TRUE(Binding().Dispatched.empty());
}

TEST_F(ButtonTest, EnterOnTheFocusedButtonPressesAndReleasesAroundOneAdvance) {
  Play(ButtonMovie(false, kAllStates));
  mMovie->SetKeyboardFocusTo(mButton, 0, MovieImpl::kFocusReason_Keyboard);
  Binding().Dispatched.clear();
  // Enter (with its character, as the Linux view sends it), and a key
  // queued behind it that the inner advance takes.
  mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, 13, 13, 13));
  mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, 65));
  mFixture.Step();
  EXPECT_EQ(Dispatched(), std::vector<UInt32>({kEvent_KeyPress, kEvent_Press, kEvent_KeyPress, kEvent_Release}));
  ASSERT_EQ(Binding().Dispatched.size(), 4u);
  EXPECT_EQ(Binding().Dispatched[0].AsciiCode, 13u);
  EXPECT_EQ(Binding().Dispatched[1].KeyCode, 13u);
  EXPECT_EQ(Binding().Dispatched[2].KeyCode, 65u);
  EXPECT_EQ(Binding().Dispatched[3].KeyCode, 13u);
  EXPECT_EQ(Binding().KeyEvents, std::vector<UInt32>({kEvent_KeyDown, kEvent_KeyDown}));
  EXPECT_EQ(mButton->GetMouseState(), Button::kMouse_Over);

  // A second Enter queued behind the first presses and releases inside the
  // first one's advance, without an advance of its own.
  Binding().Dispatched.clear();
  const size_t advancesBefore = mFixture.GetScriptRoot()->AdvanceEnds.size();
  mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, 13, 13, 13));
  mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, 13, 13, 13));
  mFixture.Step();
  EXPECT_EQ(Dispatched(), std::vector<UInt32>({kEvent_KeyPress, kEvent_Press, kEvent_KeyPress, kEvent_Press,
                                               kEvent_Release, kEvent_Release}));
  EXPECT_EQ(mFixture.GetScriptRoot()->AdvanceEnds.size() - advancesBefore, 2u);  // the step and one inner

  // Without the focus rectangle Enter only sends its keyPress.
  mMovie->HideFocusRect(0);
  Binding().Dispatched.clear();
  mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, 13, 0, 13));
  mFixture.Step();
  EXPECT_EQ(Dispatched(), std::vector<UInt32>({kEvent_KeyPress}));
}

TEST_F(ButtonTest, KeyDownSendsOneKeyPressWithItsCharacter) {
  Play(ButtonMovie(false, kAllStates));
  struct Case {
    UInt32 KeyCode, Ascii, CharCode, Modifiers, Mask;
    UInt32 WantAscii;
    bool Sent;
  };
  const Case cases[] = {
      {65, 'q', 0, 0, 0, 'q', true},                         // the event's ASCII code
      {65, 0, 'x', 0, 0, 'x', true},                         // a printable character code
      {65, 0, 0, 0, 0, 'a', true},                           // from the key code
      {65, 0, 0, MovieEvent::kMod_Shift, 0, 'A', true},      // shifted
      {9, 0, 0, 0, 0, 0, true},                              // no character below 32
      {65, 'q', 0, 0, Button::kKeyState_KeyPressHandled, 0, false},  // handled by an earlier object
  };
  for (const Case& c : cases) {
    Binding().Dispatched.clear();
    CoreEvent key(kEvent_KeyDown, 0);
    key.KeyCode = c.KeyCode;
    key.AsciiCode = c.Ascii;
    key.CharCode = c.CharCode;
    key.Flags = UInt8(0x80 | c.Modifiers);
    UInt32 mask = c.Mask;
    EXPECT_TRUE(mButton->OnKeyEvent(key, &mask));
    if (!c.Sent) {
      EXPECT_TRUE(Binding().Dispatched.empty()) << c.KeyCode;
      continue;
    }
    ASSERT_EQ(Binding().Dispatched.size(), 1u) << c.KeyCode;
    EXPECT_EQ(Binding().Dispatched[0].Id, UInt32(kEvent_KeyPress));
    EXPECT_EQ(Binding().Dispatched[0].KeyCode, c.KeyCode);
    EXPECT_EQ(Binding().Dispatched[0].AsciiCode, c.WantAscii) << c.KeyCode;
    EXPECT_EQ(mask & Button::kKeyState_KeyPressHandled, Button::kKeyState_KeyPressHandled);
  }
  // A key up goes to the binding's key operation only.
  Binding().Dispatched.clear();
  UInt32 mask = 0;
  CoreEvent up(kEvent_KeyUp, 0);
  up.KeyCode = 65;
  EXPECT_TRUE(mButton->OnKeyEvent(up, &mask));
  EXPECT_TRUE(Binding().Dispatched.empty());
  EXPECT_EQ(Binding().KeyEvents.back(), UInt32(kEvent_KeyUp));
}

TEST_F(ButtonTest, UnloadReleasesTheStatesAndRefusesLaterEvents) {
  Play(ButtonMovie(false, kAllStates));
  Ptr<Button> held(mButton);
  DisplayObjectBase* child = mButton->GetStateRecord(Button::kState_Up).Children[0].pObject;
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetParent(), mButton);
  mButton->OnUnload();
  for (UInt32 s = 0; s < Button::kStateCount; ++s) EXPECT_EQ(mButton->GetStateRecord(s).Children.GetSize(), 0u);
  EXPECT_EQ(Render::ContainerNodeRef(mButton->GetRenderNode()).GetChildCount(), 0u);
  EXPECT_EQ(mButton->OnMouseEvent(MouseEventOf(kEvent_Press)), 0u);
  EXPECT_EQ(mButton->GetMouseState(), Button::kMouse_Up);
}

// A button whose states show sprite 5 (the square inside), with a scale-9
// grid of its own.
Bytes SpriteButtonMovie() {
  SwfWriter sprite;
  sprite.U16(5).U16(1).Raw(PlaceTag(1, kShape, 0, 0)).Raw(Test::ShowFrame()).U16(0);
  SwfWriter button;
  button.U16(kButton).U8(0).U16(0);
  for (uint16_t depth = 1; depth <= 2; ++depth) {
    button.U8(depth == 1 ? kUp | kOver | kDown : kHit).U16(5).U16(depth).Matrix(false, 0, 0, false, 0, 0, 0, 0);
    button.Cxform(4, false, false, nullptr, nullptr, 0);
  }
  button.U8(0);
  SwfWriter grid;
  grid.U16(kButton).Rect(40, 160, 40, 160);
  return MovieFile({Concat({SquareShapeTag(kShape), SwfWriter().Tag(39, sprite).GetBytes(),
                            SwfWriter().Tag(34, button).GetBytes(), SwfWriter().Tag(78, grid).GetBytes(),
                            PlaceTag(1, kButton, 2000, 2000)})});
}

TEST_F(ButtonTest, ScaleNineGridMarksTheStateSpritesAndRemovedChildrenLeaveEmptySlots) {
  Play(SpriteButtonMovie());
  DisplayObjectBase* up = mButton->GetStateRecord(Button::kState_Up).Children[0].pObject;
  DisplayObjectBase* hit = mButton->GetStateRecord(Button::kState_HitTest).Children[0].pObject;
  ASSERT_TRUE(up && up->IsInteractive() && hit);
  EXPECT_TRUE(mButton->HasFlags(kDOFlag_InScale9));
  EXPECT_TRUE(up->HasFlags(kDOFlag_InScale9));
  EXPECT_TRUE(hit->HasFlags(kDOFlag_InScale9));
  mButton->SetScale9Grid(Render::RectF());
  EXPECT_FALSE(mButton->HasFlags(kDOFlag_InScale9));
  EXPECT_FALSE(up->HasFlags(kDOFlag_InScale9));
  EXPECT_FALSE(hit->HasFlags(kDOFlag_InScale9));

  // The hit sprite goes: its slot stays, empty, and nothing hits.
  EXPECT_EQ(TopAt(105, 105), mButton);
  Ptr<DisplayObjectBase> held(hit);
  EXPECT_GE(mButton->RemoveChild(hit), 0);
  EXPECT_TRUE(hit->HasFlags(kDOFlag_Unloading));
  ASSERT_EQ(mButton->GetStateRecord(Button::kState_HitTest).Children.GetSize(), 1u);
  EXPECT_EQ(mButton->GetStateRecord(Button::kState_HitTest).Children[0].pObject, nullptr);
  EXPECT_EQ(TopAt(105, 105), nullptr);
  Render::RectF rect;
  mButton->GetFocusRect(&rect);  // falls back past the emptied state
  EXPECT_EQ(rect, Render::RectF(0, 0, 200, 200));
}

TEST_F(ButtonTest, HiddenButtonsLeaveTheActiveListWhenTheMovieSaysSo) {
  Play(SpriteButtonMovie());
  auto* up = static_cast<InteractiveObject*>(mButton->GetStateRecord(Button::kState_Up).Children[0].pObject);
  for (bool noInvisibleAdvance : {false, true}) {
    SCOPED_TRACE(noInvisibleAdvance);
    if (noInvisibleAdvance) mMovie->SetFlags(MovieImpl::kFlag_NoInvisibleAdvance);
    mButton->SetVisible(false);
    EXPECT_EQ(mButton->HasIFlags(kIOFlag_NoAdvanceLocal), noInvisibleAdvance);
    EXPECT_EQ(up->HasIFlags(kIOFlag_NoAdvanceLocal), noInvisibleAdvance);
    EXPECT_EQ(mButton->CheckAdvanceStatus(true), noInvisibleAdvance ? -1 : 0);
    mButton->SetVisible(true);
    EXPECT_FALSE(mButton->HasIFlags(kIOFlag_NoAdvanceLocal));
    EXPECT_FALSE(up->HasIFlags(kIOFlag_NoAdvanceLocal));
    EXPECT_EQ(mButton->CheckAdvanceStatus(false), 1);
  }
}

TEST_F(ButtonTest, EnterFrameReachesTheBindingOnNewFramesOnly) {
  Play(ButtonMovie(false, kAllStates));
  mButton->AdvanceFrame(false, 0);
  EXPECT_TRUE(Binding().ButtonEvents.empty());
  mButton->AdvanceFrame(true, 0);
  EXPECT_EQ(Binding().ButtonEvents, std::vector<UInt32>({kEvent_EnterFrame}));
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
