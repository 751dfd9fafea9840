// The headless input replay: input files become frames of events, key
// names become the movie's key codes through the view's key table, and a
// file that is not a list of known events is refused with its line.
#include "app/linux/InputReplay.h"

#include "app/linux/LinuxView.h"
#include "movie/load/TextKeyMap.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

// The fixed name "in.json" becomes the prefix of each error Parse reports, which the exact error
// strings further down depend on. On false the reason is left in the replay's GetError.
bool ParseText(InputReplay* replay, const std::string& text) {
  return replay->Parse("in.json", text.data(), text.size());
}

// Each TakeFrame hands out the events up to the next Wait. The ten entries here are two events,
// two Waits and six events, so successive takes give 2, 0 and 6.
TEST(InputReplay, WaitsSplitTheEventsIntoFrames) {
  InputReplay replay;
  ASSERT_TRUE(ParseText(&replay, R"([
    {"type": "MouseMove", "pos": [15, 27.5]},
    {"type": "MouseDown", "pos": [15, 27], "btn": "Right", "index": 1},
    {"type": "Wait"},
    {"type": "Wait"},
    {"assert_text": "x\"y", "type": "KeyDown", "key": {"Char": "q"}},
    {"type": "TextControl", "code": "SelectAll"},
    {"type": "ImePreedit", "text": "\u00e1", "cursor": [0, 2]},
    {"type": "TextInput", "codepoint": "\u00e1"},
    {"type": "MouseWheel", "lines": -3},
    {"type": "FocusLost"}
  ])")) << replay.GetError();

  UPInt count = 0;
  const ReplayEvent* e = replay.TakeFrame(&count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(e[0].Type, ReplayEvent::kMouseMove);
  EXPECT_FLOAT_EQ(e[0].Y, 27.5f);
  EXPECT_EQ(e[1].Type, ReplayEvent::kMouseDown);
  EXPECT_EQ(e[1].Button, 1u);
  EXPECT_EQ(e[1].ClickIndex, 1u);
  // The move names no index, so its click index is 0.
  EXPECT_EQ(e[0].ClickIndex, 0u);
  replay.TakeFrame(&count);
  EXPECT_EQ(count, 0u);  // a frame without events
  e = replay.TakeFrame(&count);
  ASSERT_EQ(count, 6u);
  EXPECT_EQ(e[0].SdlKey, SDLK_q);
  EXPECT_EQ(e[1].Type, ReplayEvent::kTextCommand);
  EXPECT_EQ(e[1].Action, UInt32(Vyx::kTextKey_SelectAll));
  EXPECT_EQ(e[2].Type, ReplayEvent::kImePreedit);
  // U+00E1 takes two bytes in UTF-8, so the cursor [0, 2] spans the whole character: the offsets
  // count bytes, not characters. The text is read through its size.
  EXPECT_EQ(std::string(replay.GetText(e[2]), e[2].TextSize), "\xC3\xA1");
  EXPECT_EQ(e[2].CursorStart, 0);
  EXPECT_EQ(e[2].CursorEnd, 2);
  EXPECT_EQ(e[3].Type, ReplayEvent::kTextInput);
  // A TextInput carries the decoded code point, where the preedit above keeps the UTF-8 bytes.
  EXPECT_EQ(e[3].CodePoint, 0xE1u);
  EXPECT_EQ(e[4].Lines, -3);
  EXPECT_EQ(e[5].Type, ReplayEvent::kFocusLost);
  // The list ends without a Wait, yet its last events still form a frame. A take past the end
  // gives a count of 0 rather than failing.
  EXPECT_TRUE(replay.IsFinished());
  replay.TakeFrame(&count);
  EXPECT_EQ(count, 0u);
}

// A TextControl is dropped while the key of the same name is down, since that key already performs
// the edit and it would otherwise happen twice. Holding LeftControl does not suppress Paste. Of
// the 15 entries three are dropped, which leaves 12 events.
TEST(InputReplay, EditingCommandsBecomeEditorActionsUnlessTheirKeyRanThem) {
  InputReplay replay;
  ASSERT_TRUE(ParseText(&replay, R"([
    {"type": "SetClipboardText", "text": "a\nb\u00e1"},
    {"type": "KeyDown", "key": "LeftControl"},
    {"type": "TextControl", "code": "Paste"},
    {"type": "KeyUp", "key": "LeftControl"},
    {"type": "TextControl", "code": "SelectLeft"},
    {"type": "TextControl", "code": "MoveRightDocument"},
    {"type": "TextControl", "code": "Enter"},
    {"type": "TextControl", "code": "NoSuchCommand"},
    {"type": "KeyDown", "key": "Backspace"},
    {"type": "TextControl", "code": "Backspace"},
    {"type": "KeyUp", "key": "Backspace"},
    {"type": "TextControl", "code": "Backspace"},
    {"type": "KeyDown", "key": "Enter"},
    {"type": "TextControl", "code": "Enter"},
    {"type": "SetClipboardText", "text": ""}
  ])")) << replay.GetError();
  // Action and ExtendSelection are compared only in the kTextCommand rows; the zeros in the other
  // rows are not checked.
  struct Case {
    UInt8 Type;
    UInt32 Action;
    UInt8 ExtendSelection;
  };
  // The Backspace and the Enter whose keys are held are dropped, and so is
  // the unknown command.
  const Case cases[] = {
      {ReplayEvent::kSetClipboardText, 0, 0},
      {ReplayEvent::kKeyDown, 0, 0},
      {ReplayEvent::kTextCommand, Vyx::kTextKey_Paste, 0},
      {ReplayEvent::kKeyUp, 0, 0},
      {ReplayEvent::kTextCommand, Vyx::kTextKey_CharLeft, 1},
      {ReplayEvent::kTextCommand, Vyx::kTextKey_DocumentEnd, 0},
      {ReplayEvent::kTextInput, 0, 0},
      {ReplayEvent::kKeyDown, 0, 0},
      {ReplayEvent::kKeyUp, 0, 0},
      {ReplayEvent::kTextCommand, Vyx::kTextKey_DeleteBackward, 0},
      {ReplayEvent::kKeyDown, 0, 0},
      {ReplayEvent::kSetClipboardText, 0, 0},
  };
  UPInt count = 0;
  const ReplayEvent* e = replay.TakeFrame(&count);
  // This must stop the test on a mismatch, because the loop indexes both arrays up to count.
  ASSERT_EQ(count, sizeof(cases) / sizeof(cases[0]));
  for (UPInt i = 0; i < count; ++i) {
    EXPECT_EQ(e[i].Type, cases[i].Type) << i;
    if (cases[i].Type != ReplayEvent::kTextCommand) continue;
    EXPECT_EQ(e[i].Action, cases[i].Action) << i;
    // Select commands share the action of a plain move and differ by this flag: SelectLeft is
    // kTextKey_CharLeft with 1, while MoveRightDocument is kTextKey_DocumentEnd with 0.
    EXPECT_EQ(e[i].ExtendSelection, cases[i].ExtendSelection) << i;
  }
  // Entry 6 is the Enter sent before any Enter key went down. It arrives as typed text, not as an
  // editor command.
  EXPECT_EQ(e[6].CodePoint, 13u);  // Enter types a newline
  EXPECT_EQ(std::string(replay.GetText(e[0]), e[0].TextSize), "a\nb\xc3\xa1");
  // An empty clipboard text is a valid event, unlike the missing text member refused below.
  EXPECT_EQ(e[11].TextSize, 0u);

  // The last row is well formed and refused only for its length of 64 characters.
  const char* const refused[] = {
      R"([{"type": "SetClipboardText"}])",
      R"([{"type": "TextControl"}])",
      R"([{"type": "SetClipboardText", "text": "0123456789012345678901234567890123456789012345678901234567890123"}])",
  };
  // The replay already holds a parsed list here, so this also covers calling Parse again on a used
  // object.
  for (const char* text : refused) EXPECT_FALSE(ParseText(&replay, text)) << text;
}

// Covers both halves of the mapping: Parse turns the name into an SDL key, and MapKeyCode turns
// that into the movie's code.
TEST(InputReplay, KeyNamesBecomeTheMovieKeyCodes) {
  struct Case {
    // A JSON fragment with its own quotes or braces, since it is spliced into the event text as it
    // stands.
    const char* Key;
    UInt32 Code;
  };
  // Characters stand for the key that types them, so "a" and "A" both give 65. Number pad digits
  // have their own codes: Numpad "1" is 97, not 49. "Unknown" and a character without a key code
  // still parse and map to 0, whereas a name like "Hyper" is refused in the next test.
  const Case cases[] = {
      {R"("Tab")", 9},           {R"("Enter")", 13},         {R"("Escape")", 27},        {R"("ArrowLeft")", 37},
      {R"("ArrowDown")", 40},    {R"("LeftShift")", 16},     {R"("RightControl")", 17},  {R"("LeftAlt")", 18},
      {R"("F1")", 112},          {R"("F12")", 123},          {R"("NumpadHome")", 36},    {R"("NumpadDelete")", 46},
      {R"("NumLock")", 144},     {R"("Unknown")", 0},        {R"({"Char": "a"})", 65},   {R"({"Char": "A"})", 65},
      {R"({"Char": "7"})", 55},  {R"({"Char": "\""})", 222}, {R"({"Char": "{"})", 219}, {R"({"Char": "~"})", 192},
      {R"({"Char": " "})", 32},  {R"({"Char": "ą"})", 0},    {R"({"Numpad": "1"})", 97}, {R"({"Numpad": "0"})", 96},
      {R"({"Numpad": "/"})", 111}, {R"({"Numpad": "."})", 110},
  };
  for (const Case& c : cases) {
    InputReplay replay;
    // For the first case the text is [{"type": "KeyUp", "key": "Tab"}].
    ASSERT_TRUE(ParseText(&replay, std::string(R"([{"type": "KeyUp", "key": )") + c.Key + "}]"))
        << c.Key << ": " << replay.GetError();
    UPInt count = 0;
    const ReplayEvent* e = replay.TakeFrame(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(LinuxView::MapKeyCode(e->SdlKey), c.Code) << c.Key;
  }
}

TEST(InputReplay, FilesThatAreNotEventListsAreRefusedWithTheirLine) {
  struct Case {
    const char* Text;
    const char* Error;
  };
  const Case cases[] = {
      {"", "in.json: line 1: the file must hold a list of events"},
      {"[", "in.json: line 1: an event object was expected"},
      {"{}", "in.json: line 1: the file must hold a list of events"},
      {"[]x", "in.json: line 1: text after the list"},
      {"[\n{\"type\": \"Jump\"}]", "in.json: line 2: an unknown event type"},
      {"[{\"pos\": [1, 2]}]", "in.json: line 1: an event without a type"},
      {"[{\"type\": \"MouseDown\", \"btn\": \"Left\"}]", "in.json: line 1: a mouse event without pos"},
      {"[{\"type\": \"MouseDown\", \"pos\": [1], \"btn\": \"Left\"}]", "in.json: line 1: pos must be [x, y]"},
      {"[{\"type\": \"MouseUp\", \"pos\": [1, 2], \"btn\": \"Thumb\"}]", "in.json: line 1: btn must be Left, Middle or Right"},
      {"[{\"type\": \"MouseMove\", \"pos\": [1e300, 2]}]", "in.json: line 1: pos is out of range"},
      {"[{\"type\": \"MouseWheel\", \"lines\": -1e9}]", "in.json: line 1: lines is out of range"},
      {"[{\"type\": \"MouseDown\", \"pos\": [1, 2], \"index\": 255}]",
       "in.json: line 1: index must be a whole number from 0 to 254"},
      {"[{\"type\": \"MouseDown\", \"pos\": [1, 2], \"index\": 1.5}]",
       "in.json: line 1: index must be a whole number from 0 to 254"},
      {"[{\"type\": \"MouseDown\", \"pos\": [1, 2], \"index\": -1}]",
       "in.json: line 1: index must be a whole number from 0 to 254"},
      {"[{\"type\": \"KeyDown\"}]", "in.json: line 1: a key event without key"},
      {"[{\"type\": \"KeyDown\", \"key\": \"Hyper\"}]", "in.json: line 1: an unknown key name"},
      {"[{\"type\": \"KeyDown\", \"key\": {\"Char\": \"ab\"}}]", "in.json: line 1: an unknown key"},
      {"[{\"type\": \"TextInput\", \"codepoint\": \"\"}]", "in.json: line 1: codepoint must be one character"},
      {"[{\"type\": \"ImeCommit\"}]", "in.json: line 1: an IME event without text"},
      {"[{\"type\": \"ImePreedit\", \"text\": \"ab\", \"cursor\": [1]}]",
       "in.json: line 1: cursor must be null or [start, end]"},
      {"[{\"type\": \"ImePreedit\", \"text\": \"ab\", \"cursor\": [2, 1]}]",
       "in.json: line 1: cursor must hold whole byte offsets, start before end"},
      {"[{\"type\": \"ImePreedit\", \"text\": \"ab\", \"cursor\": [0.5, 1]}]",
       "in.json: line 1: cursor must hold whole byte offsets, start before end"},
      {"[{\"type\": \"ImePreedit\", \"text\": \"ab\", \"cursor\": [0, 3]}]",
       "in.json: line 1: cursor must lie on character boundaries of text"},
      {"[{\"type\": \"ImePreedit\", \"cursor\": [0, 1], \"text\": \"\\u00e1\"}]",
       "in.json: line 1: cursor must lie on character boundaries of text"},
      {"[{\"type\": \"Wait\", \"x\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}]",
       "in.json: line 1: values nested too deeply"},
      {"[{\"type\": \"Wait\", \"x\": \"abc", "in.json: line 1: a string does not end"},
      {"[{\"type\": \"Wait\", \"x\": 1e}]", "in.json: line 1: a malformed number"},
      {"[{\"type\": \"Wait\"} {\"type\": \"Wait\"}]", "in.json: line 1: ',' or ']' was expected"},
  };
  for (const Case& c : cases) {
    InputReplay replay;
    EXPECT_FALSE(ParseText(&replay, c.Text)) << c.Text;
    EXPECT_STREQ(replay.GetError(), c.Error) << c.Text;
    // A refused file must leave nothing to play.
    EXPECT_EQ(replay.GetEventCount(), 0u);
  }
}

// A file that cannot be opened has no line to blame, so the error holds just the path and the
// reason.
TEST(InputReplay, MissingFilesAreRefused) {
  InputReplay replay;
  EXPECT_FALSE(replay.Load("/nonexistent/in.json"));
  EXPECT_STREQ(replay.GetError(), "/nonexistent/in.json: cannot be read");
}

}  // namespace
}  // namespace App
}  // namespace Ambrel
