// The text key map (loader state 23): key presses of input text fields
// mapped to the text editor's actions. Entries are sorted by key code;
// among entries of one key code the one added last comes first, so a
// lookup with modifiers finds a specific entry before the plain one added
// earlier. Filled once before it is shared, then only read (any thread).
#ifndef AMBREL_MOVIE_LOAD_TEXTKEYMAP_H
#define AMBREL_MOVIE_LOAD_TEXTKEYMAP_H

#include "kernel/Array.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace Vyx {

// The editing actions the text editor switches on (0 and 1 are unused).
enum TextKeyAction : UInt32 {
  kTextKey_BeginSelection = 2,        // Shift down: keyboard selection starts
  kTextKey_EndSelection = 3,          // Shift up
  kTextKey_CharLeft = 4,
  kTextKey_CharRight = 5,
  kTextKey_LineUp = 6,
  kTextKey_LineDown = 7,
  kTextKey_PageUp = 8,
  kTextKey_PageDown = 9,
  kTextKey_LineStart = 10,
  kTextKey_LineEnd = 11,
  kTextKey_FirstVisibleLineStart = 12,
  kTextKey_LastVisibleLineEnd = 13,
  kTextKey_DocumentStart = 14,
  kTextKey_DocumentEnd = 15,
  kTextKey_DeleteBackward = 16,
  kTextKey_DeleteForward = 17,
  kTextKey_Enter = 18,  // newlines arrive as typed characters
  kTextKey_Copy = 19,
  kTextKey_Paste = 20,
  kTextKey_Cut = 21,
  kTextKey_SelectAll = 22,
};

// Modifier bits of an entry's mask and of a lookup.
constexpr UInt32 kTextKeyMod_Shift = 0x1;
constexpr UInt32 kTextKeyMod_Control = 0x2;
// Event kinds.
constexpr UInt32 kTextKeyEvent_Down = 0;
constexpr UInt32 kTextKeyEvent_Up = 1;

struct TextKeyMapEntry {
  UInt32 Action;        // TextKeyAction
  UInt32 KeyCode;       // key code of the key events
  UInt32 ModifierMask;  // every bit must be present in the lookup's modifiers
  UInt32 EventKind;     // kTextKeyEvent_Down or kTextKeyEvent_Up
};

class TextKeyMap : public State {
 public:
  TextKeyMap() : State(kStateId_TextKeyMap) {}
  ~TextKeyMap() override {}

  // Inserts before the entries of the same key code; false when out of
  // memory.
  bool AddEntry(const TextKeyMapEntry& entry);
  // Adds the 24 entries of the default editing keys.
  bool AddDefaults();
  // The first entry of keyCode with eventKind whose mask is contained in
  // modifiers, or null. The entry belongs to the map.
  const TextKeyMapEntry* FindEntry(UInt32 keyCode, UInt32 modifiers, UInt32 eventKind) const;

  UPInt GetCount() const { return mEntries.GetSize(); }
  const TextKeyMapEntry& GetEntry(UPInt index) const { return mEntries[index]; }

 private:
  // Index of the first entry whose key code is not below keyCode.
  UPInt LowerBound(UInt32 keyCode) const;

  ArrayLH<TextKeyMapEntry> mEntries;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_TEXTKEYMAP_H
