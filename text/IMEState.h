// Input-method state of the text engine. An IMEComposition is the string
// an input method is composing: shown inside the text at a document
// position but not part of the document. The IMEPosition functions map
// positions between the document and the text as shown with the
// composition inserted (without a composition, or with an empty one, they
// return their input). IMEManagerBase is the base of the movie's
// input-method manager: it keeps the text field receiving composition and
// drops it when the composition must end. Movie thread only.
#ifndef AMBREL_TEXT_IMESTATE_H
#define AMBREL_TEXT_IMESTATE_H

#include "kernel/RefCount.h"

namespace Ambrel {
namespace Vyx {

class CharFormat;
class MovieImpl;
class TextHighlighter;

// Filled by the input-method code of a text field; the text editor holds a
// reference while the composition is shown.
class IMEComposition : public RefCounted {
 public:
  // The document position where the composition is inserted.
  virtual UPInt GetStart() const = 0;
  // Characters composed; 0 counts as no composition.
  virtual UPInt GetLength() const = 0;
  // The caret's offset inside the composition, in characters.
  virtual SInt32 GetCaretOffset() const = 0;
  // The composed characters, GetLength() of them.
  virtual const Char32* GetText() const = 0;
  // The style shown on character index (merged onto the format at the
  // insertion position), or null for none; no reference is handed over.
  virtual const CharFormat* GetStyle(UPInt index) const = 0;
};

namespace IMEPosition {

// A composition exists and is not empty.
inline bool IsActive(const IMEComposition* composition) {
  return composition && composition->GetLength() != 0;
}
// Document to display: positions after the start move by the length.
UPInt ToDisplayPosAfter(const IMEComposition* composition, UPInt position);
// The same for positions from the start on.
UPInt ToDisplayPos(const IMEComposition* composition, UPInt position);
// Display to document: a position inside the composition maps to its
// insertion point, later ones move back by the length.
UPInt ToDocumentPos(const IMEComposition* composition, UPInt position);
// Recomputes the adjusted ranges of highlighter's highlights for
// composition (null: none).
void UpdateHighlights(TextHighlighter* highlighter, const IMEComposition* composition);

}  // namespace IMEPosition

class IMEManagerBase : public RefCounted {
 public:
  ~IMEManagerBase() override;

  // Switches the input method: only a change calls OnEnableChanged. The
  // manager starts disabled.
  void EnableIME(bool enable);
  bool IsEnabled() const { return mDisabled == 0; }
  // Ends the composition (FinalizeComposition) and releases the active
  // field.
  void ClearActiveField();
  // A primary-button press on entity (the topmost object under the
  // pointer) of movie: a press on the active field of a movie this manager
  // handles ends its composition.
  void HandleMouseDown(MovieImpl* movie, UInt32 unused, const LocalRefCountBase* entity);
  void HandleMouseUp() {}

  // The text field display object receiving composition (a reference is
  // taken), or null.
  void SetActiveField(LocalRefCountBase* field);
  LocalRefCountBase* GetActiveField() const { return mpActiveField; }

 protected:
  // The platform's input method: end the composition in progress.
  virtual void FinalizeComposition() {}
  // The input method was switched on (true) or off.
  virtual void OnEnableChanged(bool enabled) { (void)enabled; }
  // Whether this manager serves movie.
  virtual bool HandlesMovie(MovieImpl* movie) {
    (void)movie;
    return false;
  }

 private:
  LocalRefCountBase* mpActiveField = nullptr;  // counted, or null
  UInt8 mDisabled = 1;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_IMESTATE_H
