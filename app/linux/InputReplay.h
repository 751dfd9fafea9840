// The input replay of headless runs ("--Input FILE.json"): a JSON list of
// input events that the view applies after each movie frame (the first
// one's after the frame the movie starts with), up to the next
// {"type": "Wait"}. Mouse positions are stage pixels; a press's
// "index" counts it in a run of quick presses from 0; key names
// ("Tab", "ArrowLeft", {"Char": "a"}, {"Numpad": "1"}, ...) become SDL key
// codes, which the view maps as it maps the keys of a window. Editing
// commands ("TextControl") become the text editor's actions ("Enter" a
// typed newline); "SetClipboardText" texts are kept with the events, and
// so are the input method's ("ImePreedit" with its "cursor", null or
// [start, end] byte offsets into the text; "ImeCommit"). Fields named
// "assert_*" and commands without an editor action are read past.
// Anything else that is not understood fails the load with one line
// saying where. Main thread.
#ifndef AMBREL_APP_LINUX_INPUTREPLAY_H
#define AMBREL_APP_LINUX_INPUTREPLAY_H

#include "kernel/Array.h"
#include "kernel/Types.h"

namespace Ambrel {
namespace App {

struct ReplayEvent {
  enum Kind : UInt8 {
    kWait,
    kMouseMove,
    kMouseDown,
    kMouseUp,
    kMouseWheel,
    kKeyDown,
    kKeyUp,
    kTextInput,
    kFocusGained,
    kFocusLost,
    kTextCommand,
    kSetClipboardText,
    kImePreedit,
    kImeCommit,
  };
  UInt8 Type = kWait;
  UInt8 Button = 0;   // mouse buttons: 0 left, 1 right, 2 middle
  UInt8 HasPosition = 0;
  UInt8 ClickIndex = 0;  // presses: "index", the press's place in a run of quick presses (1: a double click)
  float X = 0, Y = 0;  // stage pixels
  SInt32 Lines = 0;    // wheel
  SInt32 SdlKey = 0;   // key events; 0 a key the view has no code for
  UInt32 CodePoint = 0;  // text input
  UInt32 Action = 0;     // text commands: the TextKeyAction
  UInt8 ExtendSelection = 0;  // text commands: the caret moves as with Shift held
  UInt32 TextOffset = 0, TextSize = 0;  // clipboard and IME text: UTF-8 bytes in the replay's text store
  // A preedit's cursor: byte offsets into its text, on character
  // boundaries, start <= end; -1 for none.
  SInt32 CursorStart = -1, CursorEnd = -1;
};

class InputReplay {
 public:
  // Input files are hand-written lists; anything larger is not one.
  static constexpr UPInt kMaxFileBytes = 16u << 20;
  static constexpr UInt32 kMaxNesting = 32;
  static constexpr UPInt kMaxErrorChars = 256;

  InputReplay() {}

  // Reads and parses the file. false, with GetError saying why, when it
  // cannot be read, is too large or is not a list of known events.
  bool Load(const char* path);
  // The same for text in memory; name leads the error message.
  bool Parse(const char* name, const char* text, UPInt size);
  const char* GetError() const { return mError; }

  // The events before the next Wait, which is consumed; *countOut 0 for a
  // frame without events and after the last event.
  const ReplayEvent* TakeFrame(UPInt* countOut);
  bool IsFinished() const { return mNext >= mEvents.GetSize(); }
  UPInt GetEventCount() const { return mEvents.GetSize(); }
  // The UTF-8 text of a kSetClipboardText, kImePreedit or kImeCommit
  // event (not zero-terminated).
  const char* GetText(const ReplayEvent& event) const {
    return event.TextSize ? &mTexts[event.TextOffset] : "";
  }

 private:
  ArrayLH<ReplayEvent> mEvents;
  ArrayLH<char> mTexts;  // clipboard texts, one after another
  UPInt mNext = 0;
  char mError[kMaxErrorChars] = {};
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_LINUX_INPUTREPLAY_H
