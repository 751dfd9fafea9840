// The clipboard of text editing (loader state 22): the last copied or cut
// text, and with a rich-text copy also a styled copy of it, a document on a
// format pool of its own in the global heap. The in-memory store is the
// whole clipboard here; a platform clipboard derives and connects through
// OnTextStored and by overriding the getters. Used by the text editors of
// the movie thread.
#ifndef AMBREL_TEXT_TEXTCLIPBOARD_H
#define AMBREL_TEXT_TEXTCLIPBOARD_H

#include "kernel/StringBuffer.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace Vyx {

class TextDocument;

class TextClipboard : public State {
 public:
  TextClipboard() : State(kStateId_TextEditing) {}
  ~TextClipboard() override;

  // The stored characters (an empty text when none were stored).
  virtual const WideStringBuffer& GetText() { return mText; }
  // The styled copy, or null; no reference is handed over, and the next
  // store may release it.
  virtual TextDocument* GetStyledText() { return mpStyledText; }
  virtual bool HasStyledText() { return mpStyledText != nullptr; }
  // Called after each store with the stored characters (an empty text when
  // there are none) and their count.
  virtual void OnTextStored(const Char32* text, UPInt length) { (void)text, (void)length; }

  // Drops any styled copy and stores length characters of text. false
  // when out of memory (the text is then empty).
  bool SetText(const Char32* text, UPInt length);
  // Stores the characters and a copy of the whole of styledText, which
  // replaces any earlier styled copy. false when out of memory (the copy is
  // then missing).
  bool SetTextAndStyle(const Char32* text, UPInt length, const TextDocument& styledText);

 private:
  void ReleaseStyledText();

  WideStringBuffer mText;
  TextDocument* mpStyledText = nullptr;  // locally counted, or null
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTCLIPBOARD_H
