// The Linux view's event mapping: SDL events reach the movie as its mouse,
// key, text and touch events, and the window's focus drives the life
// cycle.
#include "app/GameApp.h"
#include "app/linux/InputReplay.h"
#include "app/linux/LinuxView.h"
#include "tests/app/SdlEvents.h"
#include "kernel/Thread.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/display/TextField.h"
#include "tests/movie/display/TimelineTags.h"
#include "text/IMEState.h"
#include "text/TextDocument.h"
#include "text/TextEditor.h"
#include "tests/support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

using namespace Ambrel::Test;
using namespace Ambrel::Vyx::Test;
using Test::Key;
using Test::MouseButton;
using Test::MouseMotion;

class TestGameApp : public GameApp {};

class LinuxViewTest : public ::testing::Test {
 protected:
  // The movie the app plays.
  virtual Bytes MovieBytes() const {
    return MovieFile(ShapeTag(1), {Concat({Background(0x000000), Place(1, 1, 0)}), Move(1, 20)});
  }
  void SetUp() override {
    ASSERT_TRUE(Dir.IsValid());
    const Bytes movie = MovieBytes();
    const std::string path = Dir.Write("m.swf", movie.data(), movie.size());
    const char* argv[] = {"vyxplayer", "--Headless", "--SingleThreaded", "--Size", "550x400", path.c_str()};
    ASSERT_TRUE(App.ParseArgs(6, argv));
    ASSERT_TRUE(App.OnInit()) << App.GetFailureMessage();
    View.EnterForeground();
  }
  void TearDown() override { App.OnShutdown(); }
  // The render thread and load workers let go of their objects last.
  ~LinuxViewTest() override { KernelThread::FinishAllThreads(10000); }

  // One advance, which drains the movie's input queue.
  void Step() { App.OnUpdateFrame(App.GetFrameTime()); }

  TempDir Dir{"vyx_view"};
  TestGameApp App;
  LinuxView View{&App};
};

SDL_Event TextInput(const char* utf8) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
  return e;
}

// An input text field (DefineEditText, 200 x 20 pixels) at the stage's
// top-left corner.
class LinuxViewFieldTest : public LinuxViewTest {
 protected:
  Bytes MovieBytes() const override {
    SwfWriter field;
    field.U16(1).Rect(0, 4000, 0, 400).Bits(0, 16).String("").String("");
    return MovieFile(SwfWriter().Tag(37, field).GetBytes(), {Place(1, 1, 0)});
  }
  Vyx::TextField* Field() {
    Vyx::Sprite* root = App.GetMovie()->GetRootSprite();
    Vyx::DisplayObjectBase* o = root ? root->GetDisplayList().GetDisplayObjectAtDepth(root, 1) : nullptr;
    if (!o || o->GetObjectType() != Vyx::TextField::kObjectType_TextField) return nullptr;
    return static_cast<Vyx::TextField*>(o);
  }
  std::string FieldText() {
    Vyx::TextField* field = Field();
    if (!field) return "(no field)";
    String text;
    field->GetPlainText(&text);
    return text.ToCStr();
  }
};

TEST_F(LinuxViewFieldTest, TypedTextAndKeysReachTheFocusedField) {
  // Before the field has focus nothing is typed into it.
  ASSERT_TRUE(View.DispatchEvent(TextInput("a")));
  Step();
  EXPECT_EQ(FieldText(), "");
  ASSERT_TRUE(View.DispatchEvent(MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 10)));
  ASSERT_TRUE(View.DispatchEvent(MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 50, 10)));
  Step();
  struct Action {
    const char* text;  // typed, or null for the key
    SDL_Keycode key;
    const char* field;
  };
  const Action steps[] = {
      {"h\xC3\xA9!", 0, "h\xC3\xA9!"},
      {nullptr, SDLK_BACKSPACE, "h\xC3\xA9"},
      {nullptr, SDLK_LEFT, "h\xC3\xA9"},
      {"x", 0, "hx\xC3\xA9"},
      {nullptr, SDLK_HOME, "hx\xC3\xA9"},
      {nullptr, SDLK_DELETE, "x\xC3\xA9"},
      // Enter types nothing into a field of one line.
      {nullptr, SDLK_RETURN, "x\xC3\xA9"},
  };
  for (const Action& s : steps) {
    if (s.text) {
      ASSERT_TRUE(View.DispatchEvent(TextInput(s.text)));
    } else {
      ASSERT_TRUE(View.DispatchEvent(Key(SDL_KEYDOWN, s.key)));
      ASSERT_TRUE(View.DispatchEvent(Key(SDL_KEYUP, s.key)));
    }
    Step();
    EXPECT_EQ(FieldText(), s.field) << (s.text ? s.text : SDL_GetKeyName(s.key));
  }
}

SDL_Event TextEditing(const char* utf8, int start, int length) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = SDL_TEXTEDITING;
  std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
  e.edit.start = start;
  e.edit.length = length;
  return e;
}

// SDL's input method, its events pushed into SDL's queue as an input
// method sends them: the view forwards them to the movie's input-method
// manager, which shows the composition in the focused field and types its
// commit there; with no field focused they change nothing.
TEST_F(LinuxViewFieldTest, SdlTextEditingComposesInTheFocusedFieldAndTextInputCommits) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
  SDL_StartTextInput();
  auto pump = [this](std::vector<SDL_Event> events) {
    for (SDL_Event& e : events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    ASSERT_TRUE(View.PumpEvents());
    Step();
  };
  Vyx::IMEManagerBase* ime = App.GetIMEManager();
  ASSERT_NE(ime, nullptr);
  SdlIMEHost* host = View.GetIMEHost();
  ASSERT_NE(host, nullptr);
  String composing;

  // No field has the focus: the input method is off and nothing shows.
  pump({TextEditing("\xE3\x81\x8B", 1, 0), TextInput("\xE4\xBB\xAE")});
  EXPECT_FALSE(host->IsOn());
  ime->GetCompositionString(&composing);
  EXPECT_STREQ(composing.ToCStr(), "");
  EXPECT_EQ(FieldText(), "");

  pump({MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 10), MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 50, 10)});
  EXPECT_TRUE(host->IsOn());
  // A composition of two characters with the caret after the first.
  pump({TextEditing("\xE3\x81\x8B\xE3\x81\xAA", 1, 0)});
  ime->GetCompositionString(&composing);
  EXPECT_STREQ(composing.ToCStr(), "\xE3\x81\x8B\xE3\x81\xAA");
  EXPECT_EQ(FieldText(), "") << "composed, not typed";
  Vyx::TextField* field = Field();
  ASSERT_NE(field, nullptr);
  ASSERT_NE(field->GetEditor()->GetComposition(), nullptr);
  EXPECT_EQ(field->GetEditor()->GetComposition()->GetCaretOffset(), 1);
  // The candidates show at the caret, in the field (window pixels).
  const float* rect = host->GetCompositionRect();
  EXPECT_GE(rect[0], 0.0f);
  EXPECT_LE(rect[2], 200.0f);
  EXPECT_LE(rect[3], 20.0f);
  // The text after it is its commit: typed once; later text is typing.
  pump({TextInput("\xE4\xBB\xAE\xE5\x90\x8D"), TextEditing("", 0, 0), TextInput("!")});
  EXPECT_EQ(FieldText(), "\xE4\xBB\xAE\xE5\x90\x8D!");
  EXPECT_EQ(field->GetEditor()->GetComposition(), nullptr);

  // A composition longer than an event's text comes whole; the view frees
  // its text. An empty one ends it without typing.
  SDL_Event ext;
  std::memset(&ext, 0, sizeof(ext));
  ext.type = SDL_TEXTEDITING_EXT;
  ext.editExt.text = SDL_strdup("abcdefghijklmnopqrstuvwxyz0123456789");
  ext.editExt.start = 36;
  pump({ext});
  ime->GetCompositionString(&composing);
  EXPECT_STREQ(composing.ToCStr(), "abcdefghijklmnopqrstuvwxyz0123456789");
  pump({TextEditing("", 0, 0)});
  ime->GetCompositionString(&composing);
  EXPECT_STREQ(composing.ToCStr(), "");
  EXPECT_EQ(FieldText(), "\xE4\xBB\xAE\xE5\x90\x8D!");
  SDL_StopTextInput();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(LinuxViewTest, MouseReachesTheMovieAtItsPosition) {
  // The stage is 550 x 400 pixels shown at its own size.
  ASSERT_TRUE(View.DispatchEvent(MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 120, 80)));
  Step();
  float x = 0, y = 0;
  UInt32 buttons = 0;
  App.GetMovie()->GetMouseState(0, &x, &y, &buttons);
  EXPECT_FLOAT_EQ(x, 120.0f);
  EXPECT_FLOAT_EQ(y, 80.0f);
  EXPECT_EQ(buttons, 1u);

  SDL_Event move;
  std::memset(&move, 0, sizeof(move));
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 200;
  move.motion.y = 150;
  ASSERT_TRUE(View.DispatchEvent(move));
  ASSERT_TRUE(View.DispatchEvent(MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 200, 150)));
  Step();
  App.GetMovie()->GetMouseState(0, &x, &y, &buttons);
  EXPECT_FLOAT_EQ(x, 200.0f);
  EXPECT_FLOAT_EQ(y, 150.0f);
  EXPECT_EQ(buttons, 0u);

  // Right button is button 1; the mouse SDL makes up from touches is not
  // passed on twice.
  ASSERT_TRUE(View.DispatchEvent(MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10)));
  SDL_Event fromTouch = MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 30);
  fromTouch.button.which = SDL_TOUCH_MOUSEID;
  ASSERT_TRUE(View.DispatchEvent(fromTouch));
  Step();
  App.GetMovie()->GetMouseState(0, &x, &y, &buttons);
  EXPECT_EQ(buttons, 2u);
  EXPECT_FLOAT_EQ(x, 10.0f);
}

TEST_F(LinuxViewTest, KeysBecomeTheMovieKeyCodes) {
  struct Case {
    SDL_Keycode Sdl;
    UInt32 Code;
  } cases[] = {{SDLK_a, 65},      {SDLK_z, 90},       {SDLK_0, 48},         {SDLK_9, 57},     {SDLK_F1, 112},
               {SDLK_F12, 123},   {SDLK_LEFT, 37},    {SDLK_UP, 38},        {SDLK_RIGHT, 39}, {SDLK_DOWN, 40},
               {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13}, {SDLK_ESCAPE, 27},   {SDLK_SPACE, 32}, {SDLK_BACKSPACE, 8},
               {SDLK_LSHIFT, 16}, {SDLK_RCTRL, 17},   {SDLK_LALT, 18},      {SDLK_KP_0, 96},  {SDLK_KP_9, 105},
               {SDLK_KP_DIVIDE, 111}, {SDLK_QUOTE, 222}, {SDLK_SEMICOLON, 186}, {SDLK_PRINTSCREEN, 0}};
  for (const Case& c : cases) EXPECT_EQ(LinuxView::MapKeyCode(c.Sdl), c.Code) << c.Sdl;
  EXPECT_EQ(LinuxView::MapModifiers(KMOD_LSHIFT | KMOD_CAPS), 0x09);
  EXPECT_EQ(LinuxView::MapModifiers(KMOD_RCTRL), 0x42);

  SDL_Event key;
  std::memset(&key, 0, sizeof(key));
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_a;
  ASSERT_TRUE(View.DispatchEvent(key));
  EXPECT_TRUE(App.GetMovie()->GetKeyboardState(0)->IsKeyDown(65));
  key.type = SDL_KEYUP;
  ASSERT_TRUE(View.DispatchEvent(key));
  EXPECT_FALSE(App.GetMovie()->GetKeyboardState(0)->IsKeyDown(65));
}

TEST_F(LinuxViewTest, ReplayedPointersUseStagePixelsAndKeysHoldTheirModifiers) {
  Vyx::MovieImpl* movie = App.GetMovie();
  auto apply = [this](const char* json) {
    InputReplay replay;
    ASSERT_TRUE(replay.Parse("test", json, std::strlen(json))) << replay.GetError();
    UPInt count = 0;
    const ReplayEvent* events = replay.TakeFrame(&count);
    for (UPInt i = 0; i < count; ++i) View.ApplyReplayEvent(events[i]);
    Step();
  };
  // Whole stage pixels land on whole twips.
  apply(R"([{"type": "MouseDown", "pos": [22, 15], "btn": "Left"}])");
  EXPECT_EQ(movie->GetMousePosition(0), Render::PointF(440, 300));
  // Shown at twice its size, the stage keeps its own pixels.
  Vyx::Viewport viewport = movie->GetViewport();
  viewport.BufferWidth = viewport.Width = viewport.ScissorWidth = 1100;
  viewport.BufferHeight = viewport.Height = viewport.ScissorHeight = 800;
  movie->SetViewport(viewport);
  apply(R"([{"type": "MouseUp", "pos": [100, 50.5], "btn": "Left"}])");
  EXPECT_EQ(movie->GetMousePosition(0), Render::PointF(2000, 1010));
  UInt32 buttons = 1;
  movie->GetMouseState(0, nullptr, nullptr, &buttons);
  EXPECT_EQ(buttons, 0u);

  Vyx::KeyboardState* keys = movie->GetKeyboardState(0);
  apply(R"([{"type": "KeyDown", "key": "LeftShift"}, {"type": "KeyDown", "key": {"Char": "b"}}])");
  EXPECT_TRUE(keys->IsKeyDown(66));
  EXPECT_EQ(keys->GetModifierFlags() & Vyx::KeyboardState::kModifier_Shift, Vyx::KeyboardState::kModifier_Shift);
  apply(R"([{"type": "KeyUp", "key": "LeftShift"}, {"type": "KeyUp", "key": {"Char": "b"}}])");
  EXPECT_FALSE(keys->IsKeyDown(66));
  EXPECT_EQ(keys->GetModifierFlags() & Vyx::KeyboardState::kModifier_Shift, 0);
}

// The keys' events give the modifiers that the pointer events after them
// carry, from a window and from a replay alike.
TEST_F(LinuxViewTest, PointerEventsCarryTheModifiersOfTheKeysHeld) {
  Vyx::MovieImpl* movie = App.GetMovie();
  auto modifiers = [movie] { return movie->GetMouseStateRecord(0)->GetModifiers(); };
  ASSERT_TRUE(View.DispatchEvent(Key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT)));
  ASSERT_TRUE(View.DispatchEvent(Key(SDL_KEYDOWN, SDLK_RCTRL, KMOD_LSHIFT | KMOD_RCTRL)));
  ASSERT_TRUE(View.DispatchEvent(MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 120, 80)));
  Step();
  EXPECT_EQ(modifiers(), Vyx::MovieEvent::kMod_Shift | Vyx::MovieEvent::kMod_Control | Vyx::MovieEvent::kMod_RightSide);
  ASSERT_TRUE(View.DispatchEvent(Key(SDL_KEYUP, SDLK_RCTRL, KMOD_LSHIFT)));
  ASSERT_TRUE(View.DispatchEvent(MouseMotion(130, 80)));
  Step();
  EXPECT_EQ(modifiers(), Vyx::MovieEvent::kMod_Shift);
  ASSERT_TRUE(View.DispatchEvent(Key(SDL_KEYUP, SDLK_LSHIFT)));
  ASSERT_TRUE(View.DispatchEvent(MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 130, 80)));
  Step();
  EXPECT_EQ(modifiers(), 0);

  struct Case {
    const char* Json;
    UInt8 Modifiers;
  };
  const Case cases[] = {
      {R"([{"type": "KeyDown", "key": "LeftAlt"}, {"type": "MouseDown", "pos": [5, 5], "btn": "Left"}])",
       Vyx::MovieEvent::kMod_Alt},
      {R"([{"type": "KeyDown", "key": "RightShift"}, {"type": "MouseMove", "pos": [6, 5]}])",
       Vyx::MovieEvent::kMod_Alt | Vyx::MovieEvent::kMod_Shift | Vyx::MovieEvent::kMod_RightSide},
      {R"([{"type": "KeyUp", "key": "LeftAlt"}, {"type": "KeyUp", "key": "RightShift"},
           {"type": "MouseUp", "pos": [6, 5], "btn": "Left"}])",
       0},
  };
  for (const Case& c : cases) {
    InputReplay replay;
    ASSERT_TRUE(replay.Parse("test", c.Json, std::strlen(c.Json))) << replay.GetError();
    UPInt count = 0;
    const ReplayEvent* events = replay.TakeFrame(&count);
    for (UPInt i = 0; i < count; ++i) View.ApplyReplayEvent(events[i]);
    Step();
    EXPECT_EQ(modifiers(), c.Modifiers) << c.Json;
  }
}

TEST_F(LinuxViewTest, WindowFocusPausesAndResumesAndCloseQuits) {
  SDL_Event window;
  std::memset(&window, 0, sizeof(window));
  window.type = SDL_WINDOWEVENT;
  window.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  ASSERT_TRUE(View.DispatchEvent(window));
  EXPECT_FALSE(View.IsInForeground());
  EXPECT_TRUE(App.GetMovie()->IsPaused());
  window.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  ASSERT_TRUE(View.DispatchEvent(window));
  EXPECT_TRUE(View.IsInForeground());
  EXPECT_FALSE(App.GetMovie()->IsPaused());
  window.window.event = SDL_WINDOWEVENT_CLOSE;
  EXPECT_FALSE(View.DispatchEvent(window));
  SDL_Event quit;
  std::memset(&quit, 0, sizeof(quit));
  quit.type = SDL_QUIT;
  EXPECT_FALSE(View.DispatchEvent(quit));
}

TEST_F(LinuxViewTest, TouchesUseFivePointersAndNeedTheMovieTouchMode) {
  auto finger = [](Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = 1.0f;
    return e;
  };
  Vyx::MovieImpl* movie = App.GetMovie();
  // Without a touch input mode the movie drops touches.
  ASSERT_TRUE(View.DispatchEvent(finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f)));
  ASSERT_TRUE(View.DispatchEvent(finger(SDL_FINGERUP, 7, 0.5f, 0.5f)));
  Step();
  EXPECT_EQ(movie->FindMouseIndexByTouchId(1), -1);

  movie->SetMultitouchInputMode(1);
  movie->SetMouseCursorCount(6);
  for (SDL_FingerID id = 100; id < 106; ++id)  // the sixth finger has no pointer
    ASSERT_TRUE(View.DispatchEvent(finger(SDL_FINGERDOWN, id, 0.1f * float(id - 99), 0.5f)));
  Step();
  for (UInt32 touch = 1; touch <= 5; ++touch) EXPECT_GE(movie->FindMouseIndexByTouchId(SInt32(touch)), 1);
  EXPECT_EQ(movie->FindMouseIndexByTouchId(6), -1);
  float x = 0, y = 0;
  UInt32 buttons = 0;
  movie->GetMouseState(UInt32(movie->FindMouseIndexByTouchId(2)), &x, &y, &buttons);
  EXPECT_NEAR(x, 0.2f * 550.0f, 0.01f);
  EXPECT_NEAR(y, 200.0f, 0.01f);
  EXPECT_EQ(buttons, 1u);

  // A lifted finger frees its pointer for the next one.
  ASSERT_TRUE(View.DispatchEvent(finger(SDL_FINGERUP, 101, 0.2f, 0.5f)));
  ASSERT_TRUE(View.DispatchEvent(finger(SDL_FINGERDOWN, 200, 0.9f, 0.9f)));
  Step();
  EXPECT_GE(movie->FindMouseIndexByTouchId(2), 1);
}

}  // namespace
}  // namespace App
}  // namespace Ambrel

namespace Ambrel {
namespace App {
namespace {

TEST(SdlTextInputHandlerTest, EditableFieldFocusStartsAndStopsTextInput) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
  TestGameApp app;  // no movie yet: only the input is switched
  Ptr<SdlTextInputHandler> handler = Ptr<SdlTextInputHandler>::Adopt(new SdlTextInputHandler(&app));
  SDL_StopTextInput();
  const float bounds[4] = {10.0f, 20.0f, 110.0f, 40.0f};
  handler->OnFocusGained(false, bounds);
  EXPECT_TRUE(SDL_IsTextInputActive());
  handler->OnFocusLost();
  EXPECT_FALSE(SDL_IsTextInputActive());
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string Utf8Of(const WideStringBuffer& text) {
  StringBuffer out;
  out.AppendWide(text.ToWStr(), SPInt(text.GetLength()));
  return out.ToCStr();
}

TEST(SdlClipboardTest, StoresReachSdlAndOutsideTextReplacesTheCopy) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
  Ptr<SdlClipboard> clipboard = Ptr<SdlClipboard>::Adopt(new SdlClipboard);
  const Char32 copied[] = {'c', 0xE9, 'u'};
  ASSERT_TRUE(clipboard->SetText(copied, 3));
  char* system = SDL_GetClipboardText();
  EXPECT_STREQ(system, "c\xC3\xA9u");
  SDL_free(system);
  EXPECT_EQ(Utf8Of(clipboard->GetText()), "c\xC3\xA9u");

  // A styled copy lasts until another program copies a different text.
  Vyx::TextDocument* source = Vyx::TextDocument::Create(Memory::GetGlobalHeap(), nullptr);
  ASSERT_TRUE(source);
  source->SetText("styled");
  const Char32 styled[] = {'s', 't', 'y', 'l', 'e', 'd'};
  ASSERT_TRUE(clipboard->SetTextAndStyle(styled, 6, *source));
  source->ReleaseLocal();
  EXPECT_TRUE(clipboard->HasStyledText());
  SDL_SetClipboardText("outside");
  EXPECT_FALSE(clipboard->HasStyledText());
  EXPECT_EQ(Utf8Of(clipboard->GetText()), "outside");
  // An emptied system clipboard keeps the last text.
  SDL_SetClipboardText("");
  EXPECT_EQ(Utf8Of(clipboard->GetText()), "outside");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace App
}  // namespace Ambrel
