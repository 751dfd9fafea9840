/*
 * Input passes through two stages here: a ring of records that an event source fills and a reader
 * drains, and a MouseState that turns each pointer record into buttons, position, wheel and
 * modifiers. Presses, wheel turns, touches and keys are queued in order, while plain moves are
 * held per pointer and handed out only after the queue is empty. The key tests check how a key
 * code and modifiers become a character or a key-press code. The MouseState tests build records by
 * hand, so they do not depend on the queue, and feed them in sequence because each result is
 * compared with the state before it.
 */
#include "movie/display/InputEventQueue.h"
#include "movie/display/MovieEvent.h"
#include "tests/movie/display/TestBox.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Vyx {
namespace {

using Render::PointF;
using Test::TestBox;

TEST(InputEventQueueTest, FullRingDropsTheOldestRecord) {
  InputEventQueue q;
  // The ring holds 100 records, so the 101st overwrites code 1000 and reading starts at 1001.
  for (UInt32 i = 0; i < 101; ++i) q.AddKeyEvent(1000 + i, 0, 0, true, 0, 0);
  EXPECT_EQ(q.GetCount(), 100u);
  for (UInt32 i = 1; i < 101; ++i) {
    const InputEventRecord* r = q.GetNextEvent();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Kind, UInt32(InputEventRecord::kKind_Key));
    EXPECT_EQ(r->Key.KeyCode, 1000 + i);
  }
  EXPECT_EQ(q.GetNextEvent(), nullptr);
}

TEST(InputEventQueueTest, MovesCollapseIntoOnePositionRecordAfterQueuedRecords) {
  InputEventQueue q;
  q.SetPointerPosition(0, PointF(10, 10));
  q.AddKeyEvent(65, 'a', 0, true, 0, 0);
  q.SetPointerPosition(0, PointF(20, 20));
  q.SetPointerPosition(2, PointF(5, 6));
  q.SetPointerPosition(6, PointF(1, 1));  // no such pointer

  // The key comes out first although a move was made before it. Pointer 0 then reports only its
  // latest place, (20, 20), and pointer 2 follows.
  const InputEventRecord* r = q.GetNextEvent();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Kind, UInt32(InputEventRecord::kKind_Key));
  r = q.GetNextEvent();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Kind, UInt32(InputEventRecord::kKind_Mouse));
  EXPECT_EQ(r->Mouse.MouseIndex, 0);
  EXPECT_EQ(r->Mouse.Flags, InputEventRecord::kMouse_PositionOnly);
  EXPECT_EQ(r->Mouse.Buttons, 0);
  EXPECT_EQ(r->Mouse.x, 20.0f);
  EXPECT_EQ(r->Mouse.y, 20.0f);
  r = q.GetNextEvent();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Mouse.MouseIndex, 2);
  EXPECT_EQ(r->Mouse.x, 5.0f);
  EXPECT_EQ(q.GetNextEvent(), nullptr);
  // Handing out a position clears that pointer's pending bit. The rejected pointer 6 must leave no
  // bit behind either.
  EXPECT_EQ(q.GetPendingMask(), 0u);
}

TEST(InputEventQueueTest, PressWithAPositionDropsThePendingMove) {
  struct Case {
    float X;
    UInt32 PendingAfter;
  };
  const Case cases[] = {{30.0f, 0u}, {InputEventRecord::kNoPosition, 1u}};
  for (const Case& c : cases) {
    InputEventQueue q;
    q.SetPointerPosition(0, PointF(10, 10));
    // A press that carries a position makes the earlier move outdated, so bit 0 is cleared. With
    // kNoPosition as x the press has no place of its own, and the move must stay pending. Y is 4
    // in both cases, so x alone decides.
    q.AddMouseEvent(0, PointF(c.X, 4), 1, 0);
    EXPECT_EQ(q.GetPendingMask(), c.PendingAfter) << c.X;
  }
}

TEST(InputEventQueueTest, WheelRecordsCarryTheirDelta) {
  InputEventQueue q;
  q.AddMouseWheelEvent(0, PointF(1, 2), -3);
  const InputEventRecord* r = q.GetNextEvent();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Mouse.Flags, InputEventRecord::kMouse_Wheel);
  EXPECT_EQ(r->Mouse.WheelDelta, -3);
  EXPECT_EQ(r->Mouse.Buttons, 0);
}

TEST(InputEventQueueTest, PointerRecordsKeepTheirModifierByte) {
  InputEventQueue q;
  q.SetPointerPosition(0, PointF(1, 1), MovieEvent::kMod_Alt);
  q.SetPointerPosition(0, PointF(2, 2), MovieEvent::kMod_Shift);  // the later move's byte
  // The press goes to pointer 1 so that pointer 0's pending move survives; a positioned press on
  // pointer 0 would drop it.
  q.AddMouseEvent(1, PointF(3, 3), 1, 0, 1, MovieEvent::kMod_Control);
  q.AddMouseWheelEvent(1, PointF(3, 3), 2, MovieEvent::kMod_Shift | MovieEvent::kMod_Alt);
  q.AddTouchEvent(InputEventRecord::kTouch_Begin, 9, PointF(4, 4), PointF(0, 0), 1.0f, true,
                  MovieEvent::kMod_Shift | MovieEvent::kMod_CapsLock);
  // A record in a slot used before writes its own byte.
  q.AddMouseEvent(1, PointF(3, 3), 1, InputEventRecord::kMouse_Release);
  struct Expected {
    UInt32 Kind;
    UInt8 Modifiers;
  };
  const Expected expected[] = {
      {InputEventRecord::kKind_Mouse, MovieEvent::kMod_Control},
      {InputEventRecord::kKind_Mouse, MovieEvent::kMod_Shift | MovieEvent::kMod_Alt},
      {InputEventRecord::kKind_Touch, MovieEvent::kMod_Shift | MovieEvent::kMod_CapsLock},
      {InputEventRecord::kKind_Mouse, 0},
      {InputEventRecord::kKind_Mouse, MovieEvent::kMod_Shift},  // the pending move, last
  };
  for (const Expected& e : expected) {
    const InputEventRecord* r = q.GetNextEvent();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Kind, e.Kind);
    EXPECT_EQ(e.Kind == InputEventRecord::kKind_Touch ? r->Touch.Modifiers : r->Mouse.Modifiers, e.Modifiers);
  }
  EXPECT_EQ(q.GetNextEvent(), nullptr);
}

TEST(KeyEventTest, AsciiFollowsShiftXorCapsLock) {
  struct Case {
    UInt32 KeyCode;
    UInt8 Modifiers;
    UInt8 Ascii;
  };
  const UInt8 shift = MovieEvent::kMod_Shift, caps = MovieEvent::kMod_CapsLock;
  // Shift and Caps Lock cancel each other out, so 65 with both gives 'a'. Caps Lock also acts on
  // digits: 49 gives '!'. The number pad ignores Shift, as 96 still gives '0'. Keys without a
  // character give 0, including codes just below a printable range, such as 31, 64 and 185.
  const Case cases[] = {
      {65, shift, 'A'},       {65, shift | caps, 'a'}, {65, 0, 'a'},     {90, caps, 'Z'},   {49, caps, '!'},
      {48, shift, ')'},       {50, shift, '@'},        {112, 0, 0},      {234, shift, 0},   {222, shift, '"'},
      {222, 0, '\''},         {219, 0, '['},           {220, 0, '\\'},   {221, shift, '}'}, {186, 0, ';'},
      {192, shift, '~'},      {96, shift, '0'},        {105, 0, '9'},    {108, 0, 0},       {110, shift, '.'},
      {32, shift, ' '},       {31, 0, 0},              {185, 0, 0},      {233, 0, 0},       {64, shift, 0},
  };
  for (const Case& c : cases) {
    // The event's own character is left at 0, so the answer has to come from the key code and
    // modifiers.
    const KeyEvent e(MovieEvent::kKeyDown, c.KeyCode, 0, 0, c.Modifiers);
    EXPECT_EQ(KeyEvent::GetAscii(e), c.Ascii) << c.KeyCode << " mods " << int(c.Modifiers);
  }
}

TEST(KeyEventTest, KeyPressCodes) {
  struct Case {
    UInt32 KeyCode;
    UInt8 Ascii;
    UInt32 Code;
  };
  // Special keys are matched by key code before the character is considered: Tab carries 9 but
  // gives 18. Other keys pass their character on, so 65 with 'a' gives 97, unless it is below 32,
  // as with 31, which gives 0.
  const Case cases[] = {
      {37, 0, 1},  {39, 0, 2},  {36, 0, 3},    {35, 0, 4},   {45, 0, 5},  {46, 0, 6},  {8, 0, 8},
      {13, 13, 13}, {38, 0, 14}, {40, 0, 15},   {33, 0, 16},  {34, 0, 17}, {9, 9, 18},  {27, 0, 19},
      {65, 'a', 97}, {16, 0, 0}, {32, ' ', 32}, {200, 31, 0},
  };
  for (const Case& c : cases) {
    const KeyEvent e(MovieEvent::kKeyDown, c.KeyCode, c.Ascii);
    EXPECT_EQ(KeyEvent::GetKeyPressCode(e), c.Code) << c.KeyCode;
  }
}

InputEventRecord MouseRecord(float x, float y, UInt16 buttons, UInt8 flags, SInt8 wheel = 0) {
  // Clearing the record first gives pointer index 0 and no modifiers, which the modifier test
  // relies on for its release.
  InputEventRecord r = {};
  r.Kind = InputEventRecord::kKind_Mouse;
  r.Mouse.x = x;
  r.Mouse.y = y;
  r.Mouse.Buttons = buttons;
  r.Mouse.Flags = flags;
  r.Mouse.WheelDelta = wheel;
  return r;
}

InputEventRecord TouchRecord(UInt32 phase, float x, float y) {
  InputEventRecord r = {};
  r.Kind = InputEventRecord::kKind_Touch;
  r.Touch.Phase = phase;
  r.Touch.x = x;
  r.Touch.y = y;
  // The id and pressure differ from a new MouseState's -1 and 1.0, so a test can see that they
  // were taken from the record.
  r.Touch.TouchId = 7;
  r.Touch.Pressure = 0.5f;
  r.Touch.Primary = 1;
  return r;
}

TEST(MouseStateTest, MouseRecordsPressReleaseMoveAndWheel) {
  MouseState s;
  EXPECT_EQ(s.GetTouchId(), -1);
  EXPECT_EQ(s.GetCursorOverride(), -1);
  EXPECT_EQ(s.GetPressure(), 1.0f);
  EXPECT_FALSE(s.IsPresent());

  s.UpdateFromMouseEvent(MouseRecord(10, 10, 1, 0));
  EXPECT_TRUE(s.IsPresent());
  EXPECT_TRUE(s.IsMoved());
  EXPECT_EQ(s.GetButtons(), 1u);
  // Buttons in a record are the ones that change, not the whole set: pressing 4 while 1 is held
  // gives 5, and releasing 1 then leaves 4.
  s.UpdateFromMouseEvent(MouseRecord(10, 10, 4, 0));
  EXPECT_FALSE(s.IsMoved());
  EXPECT_EQ(s.GetButtons(), 5u);
  EXPECT_EQ(s.GetPrevButtons(), 1u);
  s.UpdateFromMouseEvent(MouseRecord(10, 12, 1, InputEventRecord::kMouse_Release));
  EXPECT_TRUE(s.IsMoved());
  EXPECT_EQ(s.GetButtons(), 4u);
  s.UpdateFromMouseEvent(MouseRecord(10, 12, 0, InputEventRecord::kMouse_Wheel, -2));
  EXPECT_EQ(s.GetWheelDelta(), -2);
  EXPECT_EQ(s.GetButtons(), 4u);
  // The wheel delta belongs to a single record; the next one without a wheel turn sets it back to
  // 0.
  s.UpdateFromMouseEvent(MouseRecord(10, 12, 0, InputEventRecord::kMouse_PositionOnly));
  EXPECT_EQ(s.GetWheelDelta(), 0);

  s.Reset();
  EXPECT_FALSE(s.IsPresent());
  EXPECT_EQ(s.GetButtons(), 0u);
  EXPECT_EQ(s.GetPosition(), PointF(0, 0));
}

TEST(MouseStateTest, EachPointerRecordGivesItsModifiers) {
  MouseState s;
  InputEventRecord press = MouseRecord(10, 10, 1, 0);
  press.Mouse.Modifiers = MovieEvent::kMod_Shift;
  s.UpdateFromMouseEvent(press);
  EXPECT_EQ(s.GetModifiers(), MovieEvent::kMod_Shift);
  // Released after Shift was: the release's own byte.
  s.UpdateFromMouseEvent(MouseRecord(10, 10, 1, InputEventRecord::kMouse_Release));
  EXPECT_EQ(s.GetModifiers(), 0);
  InputEventRecord touch = TouchRecord(InputEventRecord::kTouch_Begin, 5, 5);
  touch.Touch.Modifiers = MovieEvent::kMod_Alt;
  s.UpdateFromTouchEvent(touch);
  EXPECT_EQ(s.GetModifiers(), MovieEvent::kMod_Alt);
  s.Reset();
  EXPECT_EQ(s.GetModifiers(), 0);
}

TEST(MouseStateTest, TouchBeginSetsButtonZeroAndEndClearsIt) {
  MouseState s;
  s.UpdateFromTouchEvent(TouchRecord(InputEventRecord::kTouch_Begin, 5, 5));
  // A touch acts as button bit 0, so code that handles mouse presses sees it as one. Moving keeps
  // the bit, and the end of the touch clears it.
  EXPECT_EQ(s.GetButtons(), 1u);
  EXPECT_EQ(s.GetTouchId(), 7);
  EXPECT_EQ(s.GetPressure(), 0.5f);
  EXPECT_TRUE(s.IsPrimary());
  s.UpdateFromTouchEvent(TouchRecord(InputEventRecord::kTouch_Move, 6, 5));
  EXPECT_EQ(s.GetButtons(), 1u);
  EXPECT_TRUE(s.IsMoved());
  s.UpdateFromTouchEvent(TouchRecord(InputEventRecord::kTouch_End, 6, 5));
  EXPECT_EQ(s.GetButtons(), 0u);
  EXPECT_FALSE(s.IsMoved());
}

TEST(MouseStateTest, TopmostChangeFollowsObjectsAndTheirDeath) {
  MouseState s;
  // The test owns both boxes and gives them up with ReleaseLocal. MouseState does not keep them
  // alive, so its getters return null after that.
  TestBox* a = new TestBox(nullptr, nullptr, Render::RectF(0, 0, 10, 10));
  TestBox* b = new TestBox(nullptr, nullptr, Render::RectF(0, 0, 10, 10));

  // A change is judged between the last two settings, so null is set twice to make both sides
  // equal.
  s.SetTopmostEntity(nullptr);
  s.SetTopmostEntity(nullptr);
  EXPECT_FALSE(s.IsTopmostEntityChanged());  // none, explicitly, twice
  s.SetTopmostEntity(a);
  EXPECT_TRUE(s.IsTopmostEntityChanged());
  s.SetTopmostEntity(a);
  EXPECT_FALSE(s.IsTopmostEntityChanged());
  s.SetTopmostEntity(b);
  EXPECT_TRUE(s.IsTopmostEntityChanged());
  // Setting b again clears the change, so the one reported after its release comes from its death
  // alone.
  s.SetTopmostEntity(b);
  b->ReleaseLocal();  // dies under the pointer
  EXPECT_EQ(s.GetTopmostEntity(), nullptr);
  EXPECT_TRUE(s.IsTopmostEntityChanged());

  // Writing slot 2 grows the list to three entries, with null in those skipped. Reading past the
  // end, as with 9, gives null and does not fail.
  s.SetRolloverEntity(2, a);
  EXPECT_EQ(s.GetRolloverCount(), 3u);
  EXPECT_EQ(s.GetRolloverEntity(0).Get(), nullptr);
  EXPECT_EQ(s.GetRolloverEntity(2).Get(), a);
  EXPECT_EQ(s.GetRolloverEntity(9).Get(), nullptr);
  a->ReleaseLocal();
  EXPECT_EQ(s.GetRolloverEntity(2).Get(), nullptr);
  s.Init();
  EXPECT_EQ(s.GetRolloverCount(), 0u);
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
