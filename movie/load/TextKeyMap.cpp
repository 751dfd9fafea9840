/*
 * Keeps key bindings in an array sorted by key code and finds them by binary search. AddEntry
 * inserts ahead of the entries that share its code, and FindEntry walks that group from the front
 * and returns the first match, so insertion order decides priority. AddDefaults depends on this,
 * and a binding added after it is tried before the default ones of the same key. There is no
 * locking here, so filling must be over before other threads look keys up.
 */
#include "movie/load/TextKeyMap.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Key codes of the default table.
enum : UInt32 {
  kKey_Backspace = 8,
  kKey_Enter = 13,
  kKey_Shift = 16,
  kKey_PageUp = 33,
  kKey_PageDown = 34,
  kKey_End = 35,
  kKey_Home = 36,
  kKey_Left = 37,
  kKey_Up = 38,
  kKey_Right = 39,
  kKey_Down = 40,
  kKey_Insert = 45,
  kKey_Delete = 46,
  kKey_A = 65,
  kKey_C = 67,
  kKey_V = 86,
  kKey_X = 88,
};

// In insertion order: the plain entry of a key comes before its modified
// ones, so the modified ones are found first.
const TextKeyMapEntry kDefaultEntries[] = {
    {kTextKey_BeginSelection, kKey_Shift, 0, kTextKeyEvent_Down},
    {kTextKey_EndSelection, kKey_Shift, 0, kTextKeyEvent_Up},
    {kTextKey_LineUp, kKey_Up, 0, kTextKeyEvent_Down},
    {kTextKey_LineDown, kKey_Down, 0, kTextKeyEvent_Down},
    {kTextKey_CharLeft, kKey_Left, 0, kTextKeyEvent_Down},
    {kTextKey_CharRight, kKey_Right, 0, kTextKeyEvent_Down},
    {kTextKey_PageUp, kKey_PageUp, 0, kTextKeyEvent_Down},
    {kTextKey_PageDown, kKey_PageDown, 0, kTextKeyEvent_Down},
    {kTextKey_LineStart, kKey_Home, 0, kTextKeyEvent_Down},
    {kTextKey_LineEnd, kKey_End, 0, kTextKeyEvent_Down},
    {kTextKey_FirstVisibleLineStart, kKey_PageUp, kTextKeyMod_Control, kTextKeyEvent_Down},
    {kTextKey_LastVisibleLineEnd, kKey_PageDown, kTextKeyMod_Control, kTextKeyEvent_Down},
    {kTextKey_DocumentStart, kKey_Home, kTextKeyMod_Control, kTextKeyEvent_Down},
    {kTextKey_DocumentEnd, kKey_End, kTextKeyMod_Control, kTextKeyEvent_Down},
    {kTextKey_DeleteBackward, kKey_Backspace, 0, kTextKeyEvent_Down},
    {kTextKey_DeleteForward, kKey_Delete, 0, kTextKeyEvent_Down},
    {kTextKey_Enter, kKey_Enter, 0, kTextKeyEvent_Down},
    {kTextKey_Copy, kKey_C, kTextKeyMod_Control, kTextKeyEvent_Down},
    {kTextKey_Copy, kKey_Insert, kTextKeyMod_Control, kTextKeyEvent_Down},
    {kTextKey_Paste, kKey_V, kTextKeyMod_Control, kTextKeyEvent_Down},
    {kTextKey_Paste, kKey_Insert, kTextKeyMod_Shift, kTextKeyEvent_Down},
    {kTextKey_Cut, kKey_X, kTextKeyMod_Control, kTextKeyEvent_Down},
    {kTextKey_Cut, kKey_Delete, kTextKeyMod_Shift, kTextKeyEvent_Down},
    {kTextKey_SelectAll, kKey_A, kTextKeyMod_Control, kTextKeyEvent_Down},
};

}  // namespace

UPInt TextKeyMap::LowerBound(UInt32 keyCode) const {
  UPInt lo = 0, hi = mEntries.GetSize();
  while (lo < hi) {
    const UPInt mid = lo + (hi - lo) / 2;
    if (mEntries[mid].KeyCode < keyCode)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool TextKeyMap::AddEntry(const TextKeyMapEntry& entry) {
  return mEntries.InsertAt(LowerBound(entry.KeyCode), entry);
}

bool TextKeyMap::AddDefaults() {
  // Stops at the first failed insertion; the entries added before it stay in the map.
  for (const TextKeyMapEntry& entry : kDefaultEntries)
    if (!AddEntry(entry)) return false;
  return true;
}

const TextKeyMapEntry* TextKeyMap::FindEntry(UInt32 keyCode, UInt32 modifiers, UInt32 eventKind) const {
  // Starting at the lower bound puts the whole group of keyCode ahead of i; an unknown code ends
  // the loop at once.
  for (UPInt i = LowerBound(keyCode); i < mEntries.GetSize() && mEntries[i].KeyCode == keyCode; ++i) {
    const TextKeyMapEntry& entry = mEntries[i];
    // The mask must be contained in modifiers, not equal to them. With Control and Shift held (3),
    // Home still matches the Control entry, as 3 & 2 is 2; a mask of 0 matches whatever is held,
    // so the plain entry has to come last.
    if (entry.EventKind == eventKind && (entry.ModifierMask & modifiers) == entry.ModifierMask) return &entry;
  }
  return nullptr;
}

}  // namespace Vyx
}  // namespace Ambrel
