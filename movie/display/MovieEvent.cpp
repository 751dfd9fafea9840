/*
 * Turns the key code of a KeyEvent into a character or into the key-press code of timeline
 * buttons. GetAscii looks the code up in constant tables: two ranges of codes, each with a plain
 * and a shifted table. GetKeyPressCode uses no table; it maps navigation and editing keys by a
 * switch and otherwise takes the character the event already carries. Both keep no state and
 * answer 0 for a key they have nothing for.
 */
#include "movie/display/MovieEvent.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Key codes 32 to 111; 0 where a key has no character.
const char kLowUnshifted[80] = {
    ' ', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 32-47
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0,   0,   0,   0,   0,   0,    // 48-63
    0,   'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',  // 64-79
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0,   0,   0,   0,   0,    // 80-95
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '+', 0,   '-', '.', '/',  // 96-111
};
// Only the letters and the digits at 48 to 57 differ from the plain table; codes 96 to 111 give
// the same characters in both.
const char kLowShifted[80] = {
    ' ', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 32-47
    ')', '!', '@', '#', '$', '%', '^', '&', '*', '(', 0,   0,   0,   0,   0,   0,    // 48-63
    0,   'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',  // 64-79
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0,   0,   0,   0,   0,    // 80-95
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '+', 0,   '-', '.', '/',  // 96-111
};
// Key codes 186 to 233.
const char kHighUnshifted[48] = {
    ';', '=', ',', '-', '.', '/', '`', 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 186-201
    0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,  // 202-217
    0,   '[', '\\', ']', '\'', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 218-233
};
// Laid out like the plain table: code 219 is index 219 - 186 = 33, '[' there and '{' here.
const char kHighShifted[48] = {
    ':', '+', '<', '_', '>', '?', '~', 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,   '{', '|', '}', '"', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

}  // namespace

UInt8 KeyEvent::GetAscii(const KeyEvent& event) {
  // The two cancel out: code 65 gives 'A' with either one, 'a' with both or neither.
  const bool shifted = ((event.Modifiers & kMod_Shift) != 0) != ((event.Modifiers & kMod_CapsLock) != 0);
  const UInt32 code = event.KeyCode;
  if (code >= 32 && code <= 111) return UInt8(shifted ? kLowShifted[code - 32] : kLowUnshifted[code - 32]);
  if (code >= 186 && code <= 233) return UInt8(shifted ? kHighShifted[code - 186] : kHighUnshifted[code - 186]);
  return 0;
}

UInt32 KeyEvent::GetKeyPressCode(const KeyEvent& event) {
  switch (event.KeyCode) {
    case 37: return 1;   // left
    case 39: return 2;   // right
    case 36: return 3;   // home
    case 35: return 4;   // end
    case 45: return 5;   // insert
    case 46: return 6;   // delete
    case 8: return 8;    // backspace
    case 13: return 13;  // enter
    case 38: return 14;  // up
    case 40: return 15;  // down
    case 33: return 16;  // page up
    case 34: return 17;  // page down
    case 9: return 18;   // tab
    case 27: return 19;  // escape
    default: break;
  }
  // A key named in the switch ignores AsciiCode; control characters below 32 give 0.
  return event.AsciiCode >= 32 ? event.AsciiCode : 0;
}

}  // namespace Vyx
}  // namespace Ambrel
