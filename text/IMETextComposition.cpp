/*
 * Holds one composition's text, position and caret; Set assigns the text first, so a failed
 * assignment returns before the start and caret change.
 */
#include "text/IMETextComposition.h"

namespace Ambrel {
namespace Vyx {

IMETextComposition::IMETextComposition(Heap* heap) : mText(heap), mStyle(heap) { mStyle.SetUnderline(true); }

bool IMETextComposition::Set(UPInt start, const Char32* text, UPInt length, SInt32 caretOffset) {
  if (!text) length = 0;
  if (length > kMaxLength) length = kMaxLength;
  if (!mText.AssignWide(text, SPInt(length))) return false;
  mStart = start;
  // For length 5, -1 and 9 both give 5.
  mCaret = caretOffset < 0 || UPInt(caretOffset) > length ? SInt32(length) : caretOffset;
  AMB_ASSERT(mCaret >= 0 && UPInt(mCaret) <= mText.GetLength());
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
