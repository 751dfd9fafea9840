// The composition a platform's input method reports for a text field: its
// characters, the document position where they are shown, the caret
// inside them, and the underline that marks them as not yet typed. The
// owner fills it and hands it to the field's editor, which holds a
// reference while it shows it. Invariant: the caret offset lies in
// [0, length]. Movie thread only.
#ifndef AMBREL_TEXT_IMETEXTCOMPOSITION_H
#define AMBREL_TEXT_IMETEXTCOMPOSITION_H

#include "kernel/StringBuffer.h"
#include "text/IMEState.h"
#include "text/TextFormat.h"

namespace Ambrel {
namespace Vyx {

class IMETextComposition : public IMEComposition {
 public:
  // Longer compositions are cut: no input method composes pages.
  static constexpr UPInt kMaxLength = 256;

  // Empty; parts come from heap.
  explicit IMETextComposition(Heap* heap);

  // The composition of length characters of text at the document position
  // start, with the caret at caretOffset (clamped to the text; -1: after
  // it). false when out of memory; the composition is then unchanged.
  bool Set(UPInt start, const Char32* text, UPInt length, SInt32 caretOffset);
  void Clear() { Set(0, nullptr, 0, 0); }

  UPInt GetStart() const override { return mStart; }
  UPInt GetLength() const override { return mText.GetLength(); }
  SInt32 GetCaretOffset() const override { return mCaret; }
  const Char32* GetText() const override { return mText.ToWStr(); }
  const CharFormat* GetStyle(UPInt index) const override { return index < mText.GetLength() ? &mStyle : nullptr; }

 private:
  UPInt mStart = 0;
  SInt32 mCaret = 0;
  WideStringBuffer mText;
  CharFormat mStyle;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_IMETEXTCOMPOSITION_H
