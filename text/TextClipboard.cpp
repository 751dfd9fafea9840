/*
 * Holds clipboard text as plain characters plus an optional styled copy; storing new text drops
 * the old copy first, so it cannot outlive its text.
 */
#include "text/TextClipboard.h"

#include "text/TextDocument.h"

namespace Ambrel {
namespace Vyx {

TextClipboard::~TextClipboard() { ReleaseStyledText(); }

void TextClipboard::ReleaseStyledText() {
  if (mpStyledText) mpStyledText->ReleaseLocal();
  mpStyledText = nullptr;
}

bool TextClipboard::SetText(const Char32* text, UPInt length) {
  ReleaseStyledText();
  const bool stored = mText.AssignWide(text, SPInt(length));
  // A failed store leaves empty text, which is still announced.
  if (!stored) mText.AssignWide(nullptr);
  OnTextStored(mText.ToWStr(), mText.GetLength());
  return stored;
}

bool TextClipboard::SetTextAndStyle(const Char32* text, UPInt length, const TextDocument& styledText) {
  // If a later step fails, the plain text stays stored without a styled copy.
  if (!SetText(text, length)) return false;
  TextFormatPool* pool = new TextFormatPool(Memory::GetGlobalHeap());
  if (!pool) return false;
  TextDocument* copy = TextDocument::Create(Memory::GetGlobalHeap(), pool);
  pool->ReleaseLocal();  // the document holds it
  if (!copy) return false;
  styledText.CopyRangeTo(copy, 0, -1);
  mpStyledText = copy;
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
