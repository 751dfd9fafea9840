// The editor of a text view: the caret, key presses through the movie's key
// map, typed characters filtered by a restrict set, clicks, double clicks
// and drags, the caret blink, clipboard copy, cut and paste, and the caret
// drawn into the text layout. The selection is the view's selection
// highlight; every text change goes through TextView::EditCommand, which
// applies the maximum length. The view holds the editor's only long-lived
// reference (Create installs it); the editor's link back to the view is
// cleared when the view closes or replaces it, after which every operation
// does nothing. Positions are document positions. Movie thread only.
#ifndef AMBREL_TEXT_TEXTEDITOR_H
#define AMBREL_TEXT_TEXTEDITOR_H

#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "render/Geometry.h"
#include "render/text/TextLayout.h"
#include "text/IMEState.h"

namespace Ambrel {
class WideStringBuffer;
namespace Vyx {

class TextClipboard;
class TextKeyMap;
class TextRestrict;
class TextView;

class TextEditor : public RefCounted {
 public:
  enum Flags : UInt16 {
    kFlag_ReadOnly = 0x0001,
    kFlag_Selectable = 0x0002,
    kFlag_RichClipboard = 0x0004,  // copies carry formats
    kFlag_CaretVisible = 0x0008,   // the caret's visible blink phase
    kFlag_HoldBlink = 0x0010,      // the next blink toggle is skipped
    kFlag_MouseSelection = 0x0020,
    kFlag_KeySelection = 0x0040,  // Shift is down
    kFlag_Overwrite = 0x0080,
    kFlag_DoubleClick = 0x0200,  // the last click was a double (or later) click
    kFlag_Focused = 0x0400,
  };
  static constexpr UInt32 kMultiClickMs = 300;
  static constexpr double kBlinkSeconds = 0.5;

  // Makes an editor in heap and installs it as view's editor (releasing a
  // previous one). The view holds the reference; none is handed over. Null
  // when out of memory.
  static TextEditor* Create(Heap* heap, TextView* view);
  ~TextEditor() override;

  TextView* GetView() const { return mpView; }
  // The view calls this when it drops the editor.
  void DetachView() { mpView = nullptr; }

  UInt16 GetFlags() const { return mFlags; }
  bool HasFlag(UInt16 bit) const { return (mFlags & bit) != 0; }
  bool IsReadOnly() const { return HasFlag(kFlag_ReadOnly); }
  bool IsSelectable() const { return HasFlag(kFlag_Selectable); }
  // The owner's flags; read-only also changes what the view shows.
  void SetReadOnly(bool on);
  void SetSelectable(bool on) { SetFlag(kFlag_Selectable, on); }
  void SetRichClipboard(bool on) { SetFlag(kFlag_RichClipboard, on); }
  void ToggleOverwrite() { mFlags ^= kFlag_Overwrite; }

  // The movie's states (references are taken); null for none.
  void SetClipboard(TextClipboard* clipboard);
  void SetKeyMap(TextKeyMap* keyMap);
  TextClipboard* GetClipboard() const { return mpClipboard.Get(); }

  // Composition (a reference is taken), or null; the IMEPosition mappings
  // with the editor's composition.
  void SetComposition(IMEComposition* composition);
  IMEComposition* GetComposition() const { return mpComposition.Get(); }
  bool HasComposition() const { return IMEPosition::IsActive(mpComposition.Get()); }
  UPInt ToDisplayPosAfter(UPInt position) const { return IMEPosition::ToDisplayPosAfter(mpComposition.Get(), position); }
  UPInt ToDisplayPos(UPInt position) const { return IMEPosition::ToDisplayPos(mpComposition.Get(), position); }
  UPInt ToDocumentPos(UPInt position) const { return IMEPosition::ToDocumentPos(mpComposition.Get(), position); }

  // Restrict pattern (UTF-8); false when out of memory (the previous set
  // then stays). Clearing allows every character.
  bool SetRestrict(const char* pattern, UPInt size);
  void ClearRestrict();
  // The kept pattern, or null without a restrict set.
  const String* GetRestrict() const;

  UPInt GetCursorPos() const { return mCursor; }
  // Moves the caret (clamped to the text, snapped off the inside of a
  // glyph covering several characters) and scrolls it into view; with
  // keepAnchor a running selection extends to it.
  void SetCursorPos(UPInt position, bool keepAnchor);
  // The selection (start is the anchor) with the caret at end.
  void SetSelection(UPInt start, UPInt end);

  // Whether the caret moved or the text changed. modifiers: kTextKeyMod_*
  // bits (others are ignored).
  bool OnKeyDown(UInt32 keyCode, UInt32 modifiers);
  bool OnKeyUp(UInt32 keyCode, UInt32 modifiers);
  // Runs one TextKeyAction as its key does; with extendSelection (in a
  // selectable text) the caret moves as with Shift held. Whether the caret
  // moved or the text changed.
  bool RunCommand(UInt32 action, bool extendSelection);
  // Whether something changed.
  bool OnChar(Char32 ch);
  // Replaces the selection, or inserts at the caret, length characters of
  // text as typing them would, at once (an input method's commit): control
  // characters and those the restrict set refuses are left out, the
  // listener hears the rest once and may refuse it, the maximum length
  // cuts it; the caret follows it. Whether the text changed.
  bool InsertText(const Char32* text, UPInt length);
  // x and y in the view's space (twips); buttons: bit 0 the left button.
  // timeMs is the clock of the movie, for multiple clicks.
  void OnMouseDown(float x, float y, UInt32 buttons, UInt32 timeMs);
  void OnMouseMove(float x, float y);
  void OnMouseUp(float x, float y, UInt32 buttons);
  // The time, seconds: caret blink and scrolling while dragging.
  void Advance(double now);
  void ShowCaret(bool show, bool hold);
  void OnFocusGained();
  void OnFocusLost();
  // After the owner changed the text: reasons with bit 0x2 or 0x100 put
  // the caret at 0 (unless read-only and not selectable), others clamp it.
  void OnDocumentChanged(UInt32 reasons);

  // The clipboard operations on [start, end); Paste gives the caret after
  // the pasted text, or -1 when nothing was pasted.
  void Copy(UPInt start, UPInt end, bool withFormats);
  void Cut(UPInt start, UPInt end, bool withFormats);
  SPInt Paste(UPInt start, UPInt end, bool withFormats);

  // Scrolls the least that shows the caret at position (a 20-twip caret
  // unless useGlyphWidth); whether the view scrolled.
  bool ScrollToPos(UPInt position, bool useGlyphWidth, bool forSelection);
  // Adds the caret rectangle to builder when it is shown and inside the
  // text rectangle.
  void DrawCaret(Render::TextLayout::Builder* builder);
  // The caret's rectangle in the view's space (twips, scrolled), inside a
  // composition where it is drawn there, and its line; false when the
  // caret is on no line.
  bool GetCaretBox(Render::RectF* boxOut, SInt32* lineOut = nullptr);

 private:
  explicit TextEditor(TextView* view);
  void SetFlag(UInt16 bit, bool on) { mFlags = on ? UInt16(mFlags | bit) : UInt16(mFlags & ~bit); }
  // The caret's rectangle in text space (line x applied, no scroll); false
  // when the position is on no line.
  bool GetCaretRect(UPInt position, Render::RectF* rectOut);
  // The display position the caret is drawn at: inside a composition at
  // its caret offset.
  UPInt GetCaretDisplayPos() const;
  // The caret rectangle at that position (mCaretRect, made again when the
  // view's generation moved on) and its line; false on no line.
  bool UpdateCaretRect(SInt32* lineOut);
  // The position under x (text space) in line; -1 when no such line.
  SInt32 GetCharAtX(SInt32 line, float x);
  UPInt SnapToGlyph(UPInt position) const;
  // OnKeyDown's work once the key's action is known; needs a document.
  // Dispatches to the action's group, which sets where the caret goes
  // (and edits the text) in a KeyAction; FinishAction then moves it.
  struct KeyAction;
  bool RunAction(UInt32 action);
  void BeginKeySelection(const KeyAction& key);
  void SelectAllText(const KeyAction& key);
  void MoveByCharacter(KeyAction* key);
  bool ColumnOf(const KeyAction& key, float* xOut);
  void MoveByLine(KeyAction* key);
  void MoveByPage(KeyAction* key);
  void MoveToLineEdge(KeyAction* key);
  void MoveToDocumentEdge(KeyAction* key);
  void DeleteBackward(KeyAction* key);
  void DeleteForward(KeyAction* key);
  bool CopyOrCut(KeyAction* key);
  void PasteOverSelection(KeyAction* key);
  bool FinishAction(const KeyAction& key);
  void SelectWordAt(UPInt position);
  void NotifyTextChanged();
  bool MayRemove(UPInt start, UPInt length);
  bool MayInsert(UPInt position, UPInt length, const Char32* text);
  // The clipboard text a paste offers (line breaks dropped in a
  // single-line view); false when nothing is left or out of memory.
  bool PastedText(const WideStringBuffer& clipboard, WideStringBuffer* textOut) const;
  // Drops the characters the restrict set refuses from *text and turns
  // those it takes through their other case into it; the count left.
  UPInt FilterRestricted(WideStringBuffer* text) const;

  TextView* mpView;  // the view that holds this editor, or null once detached
  Ptr<TextClipboard> mpClipboard;
  Ptr<TextKeyMap> mpKeyMap;
  Ptr<IMEComposition> mpComposition;
  TextRestrict* mpRestrict = nullptr;
  bool mOwnsRestrict = true;
  UPInt mCursor = 0;  // -1: none; may pass the end after the owner shortened the text (operations clamp it)
  UInt32 mCaretColor = 0xFF000000;
  Render::RectF mCaretRect;  // text space; valid while mCaretStamp is the view's generation
  SInt32 mCaretStamp = -1;
  double mBlinkTime = 0;
  double mLastTime = 0;
  float mPreferredX = -1.0f;  // text space, for runs of vertical moves
  float mLastX = 0, mLastY = 0;  // relative to the view rectangle's top-left, floored
  // Where and when the last press fell; moves and releases leave them, so
  // a second press is a multi-click only where the first one was.
  float mLastClickX = 0, mLastClickY = 0;
  UInt32 mLastClickMs = 0;
  bool mHasClicked = false;
  UInt32 mFocusedBackground = 0xFF000000;
  UInt32 mFocusedText = 0xFFFFFFFF;
  UInt32 mUnfocusedBackground = 0xFF808080;
  UInt32 mUnfocusedText = 0xFFFFFFFF;
  UInt16 mFlags = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTEDITOR_H
