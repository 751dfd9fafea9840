/*
 * Turns a JSON list of input events into an array of ReplayEvent records and hands them out one
 * frame at a time. Load reads a whole file and passes it to Parse, which moves a JsonCursor over
 * the bytes and has ReadEvent fill one record per list element; no tree is built in between. Names
 * are resolved through the static tables, and texts go into one shared store that the records
 * refer to by offset and size. The cursor keeps the first failure and the current line, from which
 * Parse makes the error message before it drops everything read so far. TakeFrame then steps
 * through the finished array, one Wait at a time.
 */
#include "app/linux/InputReplay.h"

#include "kernel/NumberUtil.h"
#include "kernel/SystemFile.h"
#include "kernel/TextCodecs.h"
#include "kernel/Utf8.h"
#include "movie/load/TextKeyMap.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Ambrel {
namespace App {

namespace {

// InputReplay - JSON reading
//
// Only what input files use is kept: strings up to kMaxToken bytes (longer
// ones are read past and compare equal to nothing), numbers, lists and
// objects; every other value is read past with the same grammar.

constexpr UPInt kMaxToken = 64;
// Positions (pixels) and wheel lines beyond this are no input a stage
// can take; they would overflow the twips of the movie's pointer.
constexpr double kMaxCoordinate = 1e6;
// The movie's press records count presses in a byte, from 1.
constexpr double kMaxClickIndex = 254;

// A forward-only reader over bytes that need not be zero-terminated, so each read is checked
// against mEnd first. Callers chain its methods with || and stop at the first false. Only pointers
// are kept: the text must outlive the cursor.
class JsonCursor {
 public:
  JsonCursor(const char* text, UPInt size) : mP(text), mEnd(text + size) {}

  UInt32 GetLine() const { return mLine; }
  const char* GetFailure() const { return mpFailure; }
  // Keeps only the first reason, so a caller that adds its own message on the way out does not
  // hide the more exact inner one. The false result lets callers write "return Fail(...)".
  bool Fail(const char* what) {
    if (!mpFailure) mpFailure = what;
    return false;
  }

  // Lines are counted only here. That is enough because ReadString refuses raw control characters,
  // so a newline can lie only between tokens.
  void SkipSpace() {
    while (mP < mEnd && (*mP == ' ' || *mP == '\t' || *mP == '\n' || *mP == '\r')) {
      if (*mP == '\n') ++mLine;
      ++mP;
    }
  }
  bool AtEnd() {
    SkipSpace();
    return mP >= mEnd;
  }
  bool Peek(char c) {
    SkipSpace();
    return mP < mEnd && *mP == c;
  }
  // Consumes c only when it is the next character after white space. A mismatch records no
  // failure, which makes this the test for optional parts such as the comma that continues a list;
  // Expect is the form for required ones.
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++mP;
    return true;
  }
  bool Expect(char c, const char* what) { return Take(c) || Fail(what); }

  // A string into out (UTF-8, zero-terminated, cut at kMaxToken - 1 bytes
  // with *longOut set).
  bool ReadString(char (&out)[kMaxToken], bool* longOut) {
    UPInt n = 0;
    *longOut = false;
    if (!Take('"')) return Fail("a string was expected");
    while (mP < mEnd && *mP != '"') {
      UInt32 c = UInt8(*mP++);
      if (c < 0x20) return Fail("a control character inside a string");
      if (c == '\\') {
        // A backslash as the last byte leaves the loop, and the end test below reports the
        // unterminated string.
        if (mP >= mEnd) break;
        const char e = *mP++;
        switch (e) {
          case '"': case '\\': case '/': c = UInt8(e); break;
          case 'b': c = 8; break;
          case 'f': c = 12; break;
          case 'n': c = 10; break;
          case 'r': c = 13; break;
          case 't': c = 9; break;
          case 'u':
            if (!ReadEscapedChar(&c)) return false;
            break;
          default:
            return Fail("an unknown escape in a string");
        }
        char buf[8];
        // An escape may need several UTF-8 bytes. Put takes them together or not at all, so the
        // cut never splits an escaped character.
        const UPInt size = Utf8::EncodeChar(buf, c);
        Put(out, &n, buf, size, longOut);
        continue;
      }
      // Bytes from 0x80 up are not decoded; they are copied one by one, so UTF-8 in the file
      // passes through unchanged.
      const char byte = char(c);
      Put(out, &n, &byte, 1, longOut);
    }
    // Put leaves n at kMaxToken - 1 at most, so the terminator has room.
    out[n] = 0;
    // The loop ends at the closing quote or at the end of the text; only the first is a complete
    // string.
    if (mP >= mEnd) return Fail("a string does not end");
    ++mP;
    return true;
  }

  bool ReadNumber(double* out) {
    SkipSpace();
    const char* start = mP;
    if (mP < mEnd && *mP == '-') ++mP;
    // A digit must come first or right after the minus, so ".5", "+1" and a lone "-" are refused
    // before ParseNumber sees them.
    if (mP >= mEnd || *mP < '0' || *mP > '9') return Fail("a number was expected");
    // Takes every byte that could belong to a number and leaves the grammar to ParseNumber, which
    // must use all of them. Of "12-3" only "12" is a number, so the whole run fails instead of
    // leaving "-3" behind.
    while (mP < mEnd && ((*mP >= '0' && *mP <= '9') || *mP == '.' || *mP == 'e' || *mP == 'E' || *mP == '+' ||
                         *mP == '-'))
      ++mP;
    UPInt used = 0;
    *out = NumberUtil::ParseNumber(start, UPInt(mP - start), &used);
    if (used != UPInt(mP - start) || NumberUtil::IsNaN(*out)) return Fail("a malformed number");
    return true;
  }

  // Reads a value for its syntax alone and stores nothing. It calls itself for each nested list or
  // object, and the depth limit bounds the stack a file can make it use. ReadEvent starts at depth
  // 1, so a value at depth 32 is still read and one at 33 fails.
  bool SkipValue(UInt32 depth) {
    if (depth > InputReplay::kMaxNesting) return Fail("values nested too deeply");
    SkipSpace();
    if (mP >= mEnd) return Fail("a value was expected");
    char token[kMaxToken];
    bool isLong = false;
    switch (*mP) {
      case '"':
        return ReadString(token, &isLong);
      case '[':
        ++mP;
        if (Take(']')) return true;
        // A comma must be followed by another value: in "[1,]" the "]" reaches the number case
        // below and fails.
        do {
          if (!SkipValue(depth + 1)) return false;
        } while (Take(','));
        return Expect(']', "',' or ']' was expected");
      case '{':
        ++mP;
        if (Take('}')) return true;
        do {
          if (!ReadString(token, &isLong) || !Expect(':', "':' was expected") || !SkipValue(depth + 1))
            return false;
        } while (Take(','));
        return Expect('}', "',' or '}' was expected");
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default: {
        double ignored;
        return ReadNumber(&ignored);
      }
    }
  }

 private:
  // Checks the remaining length before comparing, since no terminator marks the end of the text.
  // What follows the word is left to the caller, which expects a comma or a closing bracket there.
  bool Word(const char* word) {
    const UPInt size = std::strlen(word);
    if (UPInt(mEnd - mP) < size || std::memcmp(mP, word, size) != 0) return Fail("an unknown value");
    mP += size;
    return true;
  }
  bool ReadHex4(UInt32* out) {
    // One length test covers all four digits, so the loop below can read without testing mEnd.
    if (mEnd - mP < 4) return Fail("a short \\u escape");
    UInt32 v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = HexDigitValue(*mP++);
      if (d < 0) return Fail("a bad \\u escape");
      v = v << 4 | UInt32(d);
    }
    *out = v;
    return true;
  }
  // After "\u": one unit, or a surrogate pair; a lone surrogate is U+FFFD.
  bool ReadEscapedChar(UInt32* out) {
    if (!ReadHex4(out)) return false;
    // A low surrogate without a high one before it is replaced first; U+FFFD is outside the high
    // range, so the next line returns it.
    if (*out >= 0xDC00 && *out <= 0xDFFF) *out = 0xFFFD;
    if (*out < 0xD800 || *out > 0xDBFF) return true;
    UInt32 low = 0;
    // Six bytes are the backslash, the "u" and four digits. With no second escape here low stays 0
    // and the result is U+FFFD. For the pair D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (mEnd - mP >= 6 && mP[0] == '\\' && mP[1] == 'u') {
      mP += 2;
      if (!ReadHex4(&low)) return false;
    }
    *out = (low >= 0xDC00 && low <= 0xDFFF) ? 0x10000 + ((*out - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
    return true;
  }
  static void Put(char (&out)[kMaxToken], UPInt* n, const char* bytes, UPInt size, bool* longOut) {
    // The comparison keeps one byte free for the terminator: with 62 bytes written one more fits,
    // with 63 none does. The piece that does not fit is left out whole.
    if (*n + size >= kMaxToken) {
      *longOut = true;
      return;
    }
    std::memcpy(out + *n, bytes, size);
    *n += size;
  }

  const char* mP;
  const char* mEnd;
  UInt32 mLine = 1;
  // Points at the string literals given to Fail, so nothing is copied or freed; null until the
  // first failure.
  const char* mpFailure = nullptr;
};

// InputReplay - Key names

struct NamedKey {
  const char* Name;
  SInt32 Key;
};

// Keys by name; the numpad's navigation keys are those of NumLock off.
const NamedKey kNamedKeys[] = {
    {"Tab", SDLK_TAB},
    {"Escape", SDLK_ESCAPE},
    {"Enter", SDLK_RETURN},
    {"Space", SDLK_SPACE},
    {"Backspace", SDLK_BACKSPACE},
    {"Delete", SDLK_DELETE},
    {"Insert", SDLK_INSERT},
    {"Home", SDLK_HOME},
    {"End", SDLK_END},
    {"PageUp", SDLK_PAGEUP},
    {"PageDown", SDLK_PAGEDOWN},
    {"ArrowLeft", SDLK_LEFT},
    {"ArrowRight", SDLK_RIGHT},
    {"ArrowUp", SDLK_UP},
    {"ArrowDown", SDLK_DOWN},
    {"LeftShift", SDLK_LSHIFT},
    {"RightShift", SDLK_RSHIFT},
    {"LeftControl", SDLK_LCTRL},
    {"RightControl", SDLK_RCTRL},
    {"LeftAlt", SDLK_LALT},
    {"RightAlt", SDLK_RALT},
    {"CapsLock", SDLK_CAPSLOCK},
    {"NumLock", SDLK_NUMLOCKCLEAR},
    {"ScrollLock", SDLK_SCROLLLOCK},
    {"Pause", SDLK_PAUSE},
    {"NumpadHome", SDLK_HOME},
    {"NumpadEnd", SDLK_END},
    {"NumpadUp", SDLK_UP},
    {"NumpadDown", SDLK_DOWN},
    {"NumpadLeft", SDLK_LEFT},
    {"NumpadRight", SDLK_RIGHT},
    {"NumpadPageUp", SDLK_PAGEUP},
    {"NumpadPageDown", SDLK_PAGEDOWN},
    {"NumpadInsert", SDLK_INSERT},
    {"NumpadDelete", SDLK_DELETE},
    {"NumpadEnter", SDLK_KP_ENTER},
    {"Unknown", 0},
};

// Shifted characters and the key that types them.
const char kShifted[] = "!1@2#3$4%5^6&7*8(9)0_-+={[}]|\\:;\"'<,>.?/~`";

// Success is the return value and not a nonzero key, because "Unknown" is a valid name whose key
// is 0. Names match exactly, case included.
bool KeyOfName(const char* name, SInt32* keyOut) {
  for (const NamedKey& k : kNamedKeys) {
    if (std::strcmp(k.Name, name) == 0) {
      *keyOut = k.Key;
      return true;
    }
  }
  // F1 to F12 are computed, as their SDL key codes are consecutive. "F12" gives 1 * 10 + 2 = 12,
  // hence SDLK_F1 + 11; "F13" gives 13 and "F1x" gives 0, and the range test refuses both.
  if (name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    const int n = name[2] ? (name[2] >= '0' && name[2] <= '9' && !name[3] ? (name[1] - '0') * 10 + name[2] - '0' : 0)
                          : name[1] - '0';
    if (n >= 1 && n <= 12) {
      *keyOut = SDLK_F1 + (n - 1);
      return true;
    }
  }
  return false;
}

// The key that types one character; 0 for characters no key of the table
// types.
SInt32 KeyOfChar(const char* text) {
  const char* p = text;
  const UInt32 c = Utf8::DecodeNextChar(&p, text + std::strlen(text));
  // The text must be exactly one character. The -1 makes ReadEvent fail the load, while the 0 at
  // the end is accepted as a key event without a key code.
  if (!c || *p) return -1;
  // SDL names letter keys by their lower-case character, so "A" and "a" are the same key; Shift is
  // an event of its own.
  if (c >= 'A' && c <= 'Z') return SInt32(c - 'A' + 'a');
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') return SInt32(c);
  // The table is a run of pairs, the shifted character and then its key, hence the step of two.
  // Both halves are compared because punctuation was not returned above: "+" and "=" both give
  // "=".
  for (const char* s = kShifted; s[0]; s += 2) {
    if (UInt32(UInt8(s[0])) == c) return UInt8(s[1]);
    if (UInt32(UInt8(s[1])) == c) return UInt8(s[1]);
  }
  return 0;
}

// SDL's keypad codes run from 1 to 9 with 0 after the 9, so 0 cannot be computed like the others
// and stands in the table with the operators. Any other text, the empty one included, gives -1.
SInt32 KeyOfNumpad(const char* text) {
  if (text[0] >= '1' && text[0] <= '9' && !text[1]) return SDLK_KP_1 + (text[0] - '1');
  static const NamedKey kPad[] = {{"0", SDLK_KP_0},        {".", SDLK_KP_PERIOD}, {"/", SDLK_KP_DIVIDE},
                                  {"*", SDLK_KP_MULTIPLY}, {"-", SDLK_KP_MINUS},  {"+", SDLK_KP_PLUS}};
  for (const NamedKey& k : kPad)
    if (std::strcmp(k.Name, text) == 0) return k.Key;
  return -1;
}

// Whether byte offset at of a zero-terminated UTF-8 text starts a
// character or is its end.
bool IsCharBoundary(const char* text, UPInt at) { return text[at] == 0 || (UInt8(text[at]) & 0xC0) != 0x80; }

struct EventKind {
  const char* Name;
  SInt32 Kind;  // -1: read past
};

// Event names as files spell them, matched exactly. A name without a row fails the load, so a new
// Kind needs one before files can use it.
const EventKind kEventKinds[] = {
    {"Wait", ReplayEvent::kWait},
    {"MouseMove", ReplayEvent::kMouseMove},
    {"MouseDown", ReplayEvent::kMouseDown},
    {"MouseUp", ReplayEvent::kMouseUp},
    {"MouseWheel", ReplayEvent::kMouseWheel},
    {"KeyDown", ReplayEvent::kKeyDown},
    {"KeyUp", ReplayEvent::kKeyUp},
    {"TextInput", ReplayEvent::kTextInput},
    {"FocusGained", ReplayEvent::kFocusGained},
    {"FocusLost", ReplayEvent::kFocusLost},
    {"TextControl", ReplayEvent::kTextCommand},
    {"SetClipboardText", ReplayEvent::kSetClipboardText},
    {"ImePreedit", ReplayEvent::kImePreedit},
    {"ImeCommit", ReplayEvent::kImeCommit},
};

// One editing command. Action and ExtendSelection are copied into the event; Key goes only to
// Parse, which compares it with the key held down so that a command does not run twice.
struct NamedCommand {
  const char* Name;
  UInt32 Action;  // Vyx::TextKeyAction; 0: a typed newline
  UInt8 ExtendSelection;
  SInt32 Key;  // the key that runs the action through the key map
};

// Editing commands, the editor's actions that carry them out and their
// keys.
const NamedCommand kNamedCommands[] = {
    {"Enter", 0, 0, SDLK_RETURN},
    {"Backspace", Vyx::kTextKey_DeleteBackward, 0, SDLK_BACKSPACE},
    {"Delete", Vyx::kTextKey_DeleteForward, 0, SDLK_DELETE},
    {"Copy", Vyx::kTextKey_Copy, 0, 'c'},
    {"Cut", Vyx::kTextKey_Cut, 0, 'x'},
    {"Paste", Vyx::kTextKey_Paste, 0, 'v'},
    {"SelectAll", Vyx::kTextKey_SelectAll, 0, 'a'},
    {"MoveLeft", Vyx::kTextKey_CharLeft, 0, SDLK_LEFT},
    {"MoveRight", Vyx::kTextKey_CharRight, 0, SDLK_RIGHT},
    {"MoveUp", Vyx::kTextKey_LineUp, 0, SDLK_UP},
    {"MoveDown", Vyx::kTextKey_LineDown, 0, SDLK_DOWN},
    {"MoveLeftLine", Vyx::kTextKey_LineStart, 0, SDLK_HOME},
    {"MoveRightLine", Vyx::kTextKey_LineEnd, 0, SDLK_END},
    {"MoveLeftDocument", Vyx::kTextKey_DocumentStart, 0, SDLK_HOME},
    {"MoveRightDocument", Vyx::kTextKey_DocumentEnd, 0, SDLK_END},
    {"SelectLeft", Vyx::kTextKey_CharLeft, 1, SDLK_LEFT},
    {"SelectRight", Vyx::kTextKey_CharRight, 1, SDLK_RIGHT},
    {"SelectUp", Vyx::kTextKey_LineUp, 1, SDLK_UP},
    {"SelectDown", Vyx::kTextKey_LineDown, 1, SDLK_DOWN},
    {"SelectLeftLine", Vyx::kTextKey_LineStart, 1, SDLK_HOME},
    {"SelectRightLine", Vyx::kTextKey_LineEnd, 1, SDLK_END},
    {"SelectLeftDocument", Vyx::kTextKey_DocumentStart, 1, SDLK_HOME},
    {"SelectRightDocument", Vyx::kTextKey_DocumentEnd, 1, SDLK_END},
};

// Reads one event object; *kindOut -1 for a kind that is read past. A
// clipboard text goes to the end of texts; *commandKeyOut is the key of an
// editing command, else 0.
bool ReadEvent(JsonCursor* in, ReplayEvent* event, SInt32* kindOut, ArrayLH<char>* texts, SInt32* commandKeyOut) {
  char key[kMaxToken];
  char value[kMaxToken];
  bool isLong = false;
  bool hasType = false, hasKey = false, hasLines = false, hasCode = false;
  bool hasCommand = false, knownCommand = false, hasText = false;
  char text[kMaxToken] = {};
  // Negative means no cursor was given, since valid offsets start at 0. The values stay doubles
  // until they have been checked to be whole.
  double cursor[2] = {-1, -1};
  if (!in->Expect('{', "an event object was expected")) return false;
  // Fields may come in any order, so this loop only gathers them and checks each by itself. Rules
  // that depend on the type wait for the switch below. An empty object gets past the loop and
  // fails for its missing type.
  if (!in->Peek('}')) {
    do {
      if (!in->ReadString(key, &isLong) || !in->Expect(':', "':' was expected")) return false;
      if (std::strcmp(key, "type") == 0) {
        if (!in->ReadString(value, &isLong)) return false;
        hasType = true;
        *kindOut = -2;
        for (const EventKind& k : kEventKinds)
          if (std::strcmp(k.Name, value) == 0) *kindOut = k.Kind;
        // Here -2 means that no row matched, apart from the -1 that tells Parse to drop an event
        // without failing.
        if (*kindOut == -2) return in->Fail("an unknown event type");
      } else if (std::strcmp(key, "pos") == 0) {
        double x = 0, y = 0;
        if (!in->Expect('[', "pos must be [x, y]") || !in->ReadNumber(&x) || !in->Expect(',', "pos must be [x, y]") ||
            !in->ReadNumber(&y) || !in->Expect(']', "pos must be [x, y]"))
          return false;
        if (!(x >= -kMaxCoordinate && x <= kMaxCoordinate && y >= -kMaxCoordinate && y <= kMaxCoordinate))
          return in->Fail("pos is out of range");
        event->X = float(x);
        event->Y = float(y);
        event->HasPosition = 1;
      } else if (std::strcmp(key, "btn") == 0) {
        if (!in->ReadString(value, &isLong)) return false;
        if (std::strcmp(value, "Left") == 0) event->Button = 0;
        else if (std::strcmp(value, "Right") == 0) event->Button = 1;
        else if (std::strcmp(value, "Middle") == 0) event->Button = 2;
        else return in->Fail("btn must be Left, Middle or Right");
      } else if (std::strcmp(key, "index") == 0) {
        double index = 0;
        if (!in->ReadNumber(&index)) return false;
        // The range test comes first so that the conversion to UInt32 is defined. Converting and
        // comparing then refuses fractions: 1.5 becomes 1, which differs from 1.5.
        if (!(index >= 0 && index <= kMaxClickIndex) || index != double(UInt32(index)))
          return in->Fail("index must be a whole number from 0 to 254");
        event->ClickIndex = UInt8(index);
      } else if (std::strcmp(key, "lines") == 0) {
        double lines = 0;
        if (!in->ReadNumber(&lines)) return false;
        if (!(lines >= -kMaxCoordinate && lines <= kMaxCoordinate)) return in->Fail("lines is out of range");
        // The conversion drops any fraction toward zero, so -1.7 becomes -1. Since 0 is an allowed
        // value, hasLines and not the value tells whether the field was there.
        event->Lines = SInt32(lines);
        hasLines = true;
      } else if (std::strcmp(key, "key") == 0) {
        hasKey = true;
        if (in->Peek('"')) {
          if (!in->ReadString(value, &isLong)) return false;
          if (!KeyOfName(value, &event->SdlKey)) return in->Fail("an unknown key name");
        } else {
          // The inner field's name is read into key as well; the outer name has been matched by
          // now and is not needed again.
          if (!in->Expect('{', "key must be a name or {\"Char\": c}") || !in->ReadString(key, &isLong) ||
              !in->Expect(':', "':' was expected") || !in->ReadString(value, &isLong) ||
              !in->Expect('}', "key must hold one field"))
            return false;
          SInt32 k = -1;
          if (std::strcmp(key, "Char") == 0) k = KeyOfChar(value);
          else if (std::strcmp(key, "Numpad") == 0) k = KeyOfNumpad(value);
          // Only negative results fail. A 0 is stored and stands for a key the view has no code
          // for, which is why hasKey exists beside SdlKey.
          if (k < 0) return in->Fail("an unknown key");
          event->SdlKey = k;
        }
      } else if (std::strcmp(key, "codepoint") == 0) {
        if (in->Peek('"')) {
          if (!in->ReadString(value, &isLong)) return false;
          const char* p = value;
          event->CodePoint = Utf8::DecodeNextChar(&p, value + std::strlen(value));
        } else {
          double code = 0;
          if (!in->ReadNumber(&code)) return false;
          // A number outside Unicode's range becomes 0, and the test below refuses 0, so one check
          // covers both.
          event->CodePoint = code >= 0 && code <= 0x10FFFF ? UInt32(code) : 0;
        }
        if (!event->CodePoint) return in->Fail("codepoint must be one character");
        hasCode = true;
      } else if (std::strcmp(key, "code") == 0) {
        if (!in->ReadString(value, &isLong)) return false;
        hasCommand = true;
        // A command without a row is no error: hasCommand is set but knownCommand is not, and the
        // switch below drops the event.
        for (const NamedCommand& c : kNamedCommands) {
          if (std::strcmp(c.Name, value) != 0) continue;
          knownCommand = true;
          *commandKeyOut = c.Key;
          event->Action = c.Action;
          event->ExtendSelection = c.ExtendSelection;
        }
      } else if (std::strcmp(key, "cursor") == 0) {
        // A value that is not a list, such as null, is read past and leaves the cursor at -1.
        if (in->Peek('[')) {
          if (!in->Expect('[', "cursor must be null or [start, end]") || !in->ReadNumber(&cursor[0]) ||
              !in->Expect(',', "cursor must be null or [start, end]") || !in->ReadNumber(&cursor[1]) ||
              !in->Expect(']', "cursor must be null or [start, end]"))
            return false;
          // The text may come after the cursor in the object, so only the general bound is tested
          // here: a text holds 63 bytes at most. The comparison with its real size waits until
          // both are known.
          if (!(cursor[0] >= 0 && cursor[0] <= cursor[1] && cursor[1] < double(kMaxToken)) ||
              cursor[0] != double(UInt32(cursor[0])) || cursor[1] != double(UInt32(cursor[1])))
            return in->Fail("cursor must hold whole byte offsets, start before end");
        } else if (!in->SkipValue(1)) {
          return false;
        }
      } else if (std::strcmp(key, "text") == 0) {
        if (!in->ReadString(text, &isLong)) return false;
        // A name cut short merely matches no row, but a text cut short would be replayed as
        // different input, so here the length is an error.
        if (isLong) return in->Fail("a text longer than 63 bytes");
        hasText = true;
      } else if (!in->SkipValue(1)) {
        return false;
      }
    } while (in->Take(','));
  }
  if (!in->Expect('}', "',' or '}' was expected")) return false;
  if (!hasType) return in->Fail("an event without a type");
  switch (*kindOut) {
    case ReplayEvent::kMouseMove:
    case ReplayEvent::kMouseDown:
    case ReplayEvent::kMouseUp:
      if (!event->HasPosition) return in->Fail("a mouse event without pos");
      break;
    case ReplayEvent::kMouseWheel:
      if (!hasLines) return in->Fail("a wheel event without lines");
      break;
    case ReplayEvent::kKeyDown:
    case ReplayEvent::kKeyUp:
      if (!hasKey) return in->Fail("a key event without key");
      break;
    case ReplayEvent::kTextInput:
      if (!hasCode) return in->Fail("a text event without codepoint");
      break;
    case ReplayEvent::kTextCommand:
      if (!hasCommand) return in->Fail("a text command without code");
      if (!knownCommand) *kindOut = -1;
      // "Enter" is the row with Action 0: it becomes a text input of code 13, a carriage return.
      // Its key is still reported to Parse, so it is dropped like other commands while the Enter
      // key is held.
      if (knownCommand && !event->Action) {
        *kindOut = ReplayEvent::kTextInput;
        event->CodePoint = 13;
      }
      break;
    case ReplayEvent::kImePreedit:
    case ReplayEvent::kImeCommit:
    case ReplayEvent::kSetClipboardText: {
      // Tests the flag and not the size, because an empty text is allowed and gives a TextSize of
      // 0.
      if (!hasText) return in->Fail(*kindOut == ReplayEvent::kSetClipboardText ? "a clipboard event without text"
                                                                               : "an IME event without text");
      const UPInt size = std::strlen(text);
      if (*kindOut == ReplayEvent::kImePreedit && cursor[0] >= 0) {
        const UPInt start = UPInt(cursor[0]), end = UPInt(cursor[1]);
        // The end is compared with the size first, so the boundary tests index inside the
        // terminated text; start is no larger than end. In a two-byte character C3 A9 the offsets
        // 0 and 2 pass, while 1 finds A9, whose top bits are 10, and fails.
        if (end > size || !IsCharBoundary(text, start) || !IsCharBoundary(text, end))
          return in->Fail("cursor must lie on character boundaries of text");
        event->CursorStart = SInt32(start);
        event->CursorEnd = SInt32(end);
      }
      // An offset and not a pointer is kept, because the store may move as later texts are added.
      // It is taken before the bytes are appended.
      event->TextOffset = UInt32(texts->GetSize());
      event->TextSize = UInt32(size);
      for (UPInt i = 0; i < size; ++i)
        if (!texts->PushBack(text[i])) return in->Fail("out of memory");
      break;
    }
    default:
      break;
  }
  // A dropped event keeps the default Type, which is kWait. Parse must therefore test the kind
  // before storing it, or the event would end a frame.
  if (*kindOut >= 0) event->Type = UInt8(*kindOut);
  return true;
}

}  // namespace

// InputReplay

bool InputReplay::Load(const char* path) {
  mError[0] = 0;
  SystemFile file(path, kOpen_Read);
  if (!file.IsValid()) {
    std::snprintf(mError, sizeof(mError), "%s: cannot be read", path);
    return false;
  }
  const SInt64 length = file.GetLength64();
  // A negative length means the size could not be found. The upper limit, 16 << 20 = 16777216
  // bytes, also keeps the length within the SInt32 that Read takes.
  if (length < 0 || UInt64(length) > kMaxFileBytes) {
    std::snprintf(mError, sizeof(mError), "%s: larger than %u bytes", path, unsigned(kMaxFileBytes));
    return false;
  }
  ArrayLH<char> text;
  if (!text.Resize(UPInt(length))) {
    std::snprintf(mError, sizeof(mError), "%s: out of memory", path);
    return false;
  }
  // An empty file skips the read, as an empty array has no first element to point at; Parse then
  // gets "" and reports that a list was expected. A short read counts as a failure.
  if (length && file.Read(&text[0], SInt32(length)) != SInt32(length)) {
    std::snprintf(mError, sizeof(mError), "%s: cannot be read", path);
    return false;
  }
  return Parse(path, length ? &text[0] : "", UPInt(length));
}

// Starts from an empty replay whatever was loaded before, and ends with all the events or with
// none. Nothing keeps pointing into text once it returns, so Load can let its buffer go.
bool InputReplay::Parse(const char* name, const char* text, UPInt size) {
  mEvents.Clear();
  mTexts.Clear();
  mNext = 0;
  mError[0] = 0;
  JsonCursor in(text, size);
  bool ok = in.Expect('[', "the file must hold a list of events");
  // An empty list is valid and gives a replay that is finished at once.
  if (ok && !in.Take(']')) {
    // The key pressed last and not yet released: the key map already runs
    // its command, so a command of that key is dropped.
    SInt32 heldKey = 0;
    do {
      ReplayEvent event;
      SInt32 kind = -1;
      SInt32 commandKey = 0;
      ok = ReadEvent(&in, &event, &kind, &mTexts, &commandKey);
      // The held key is updated before the command test. In the sequence Control down, "c" down,
      // Copy, the held key is "c", which is Copy's key, so the command is dropped. A key-up of
      // another key leaves the held key alone.
      if (ok && kind == ReplayEvent::kKeyDown) heldKey = event.SdlKey;
      if (ok && kind == ReplayEvent::kKeyUp && event.SdlKey == heldKey) heldKey = 0;
      // commandKey is tested for 0 first, because heldKey is 0 too while nothing is held and the
      // two would compare equal.
      if (ok && commandKey && commandKey == heldKey) kind = -1;
      if (ok && kind >= 0 && !mEvents.PushBack(event)) ok = in.Fail("out of memory");
    } while (ok && in.Take(','));
    ok = ok && in.Expect(']', "',' or ']' was expected");
  }
  // Only white space may follow the closing bracket.
  ok = ok && (in.AtEnd() || in.Fail("text after the list"));
  if (!ok) {
    // The paths that make ok false go through Fail, so a reason is present. A long name is cut to
    // fit mError.
    std::snprintf(mError, sizeof(mError), "%s: line %u: %s", name, unsigned(in.GetLine()), in.GetFailure());
    mEvents.Clear();
    mTexts.Clear();
  }
  return ok;
}

// Returns a pointer into mEvents, valid until the next Load or Parse. For the events move, press,
// Wait, release, the calls give 2 events, then 1, then 0.
const ReplayEvent* InputReplay::TakeFrame(UPInt* countOut) {
  const UPInt first = mNext;
  while (mNext < mEvents.GetSize() && mEvents[mNext].Type != ReplayEvent::kWait) ++mNext;
  *countOut = mNext - first;
  const ReplayEvent* events = *countOut ? &mEvents[first] : nullptr;
  // Steps over the Wait so that the next call starts with the next frame; two Waits in a row make
  // an empty frame. At the end there is none to step over, and later calls keep returning 0.
  if (mNext < mEvents.GetSize()) ++mNext;  // the Wait
  return events;
}

}  // namespace App
}  // namespace Ambrel
