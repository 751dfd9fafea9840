/*
 * Turns keys, typed characters, clipboard text, mouse events and time into caret moves, selections
 * and edits of a view's document. Key actions run through RunAction, which fills a KeyAction, lets
 * one handler choose the target, and leaves the caret move to FinishAction. Edits go through the
 * view's EditCommand, and the caret is then placed with SetCursorPos. The caret and selection are
 * document positions, while the view measures display positions, so the two are converted at each
 * geometry call. The key and mouse selection flags decide whether a caret move extends the
 * selection or collapses it.
 */
#include "text/TextEditor.h"

#include "kernel/StringBuffer.h"
#include "kernel/Unicode.h"
#include "movie/load/TextKeyMap.h"
#include "text/ParagraphFormatter.h"
#include "text/TextClipboard.h"
#include "text/TextHighlighter.h"
#include "text/TextRestrict.h"
#include "text/TextView.h"

#include <math.h>

namespace Ambrel {
namespace Vyx {

namespace {

// Stands for no caret. It is larger than any text length, so code that clamps mCursor to the
// length gets the end of the text.
constexpr UPInt kNoPosition = UPInt(-1);
// A caret is drawn this wide; a caret scrolled into view brings this much
// room with it on left-aligned lines.
constexpr float kCaretWidthTwips = 20.0f;
constexpr float kScrollRoomTwips = 1200.0f;
// When scrolling right, the character before the caret stays at least this far inside the left
// edge, unless that would leave the caret itself out of view.
constexpr float kKeepPreviousTwips = 40.0f;

// A point relative to the view rectangle's top-left corner, in whole twips
// (NaN gives 0, huge values stay huge).
float RelativeFloor(float v, float origin) {
  // Floored, not cut: 105.7 from origin 100 gives 5, and 99.7 gives -1. Whole values let
  // OnMouseDown compare two clicks with ==. Only NaN differs from itself in the next line.
  const float r = floorf(v - origin);
  return r == r ? r : 0.0f;
}

// The document's character at position, or 0 outside it.
Char32 CharAt(const TextDocument& document, UPInt position) {
  UPInt index = 0, offset = 0;
  if (!document.FindParagraph(position, &index, &offset)) return 0;
  const TextParagraph* paragraph = document.GetParagraph(index);
  // A position can be found at a paragraph's end, behind its last character; that reads as 0 too.
  return offset < paragraph->GetLength() ? paragraph->GetText()[offset] : 0;
}

bool IsSeparator(Char32 ch) { return ch == 10 || ch == 13; }

// [a, b) or [b, a) inside a text of length n.
void SortRange(UPInt a, UPInt b, UPInt n, UPInt* loOut, UPInt* hiOut) {
  // The anchor may lie after the active end, so the ends are put in order before clamping. For n =
  // 6, 9 and 4 give [4, 6), while 9 and 8 give the empty range [6, 6).
  UPInt lo = a < b ? a : b, hi = a < b ? b : a;
  if (hi > n) hi = n;
  if (lo > hi) lo = hi;
  *loOut = lo;
  *hiOut = hi;
}

}  // namespace

// TextEditor - lifetime and settings

TextEditor::TextEditor(TextView* view) : mpView(view) {}

TextEditor* TextEditor::Create(Heap* heap, TextView* view) {
  if (!view) return nullptr;
  TextEditor* editor = new (heap) TextEditor(view);
  if (!editor) return nullptr;
  view->SetEditor(editor);
  // The creator's reference may only go after SetEditor has taken the view's. The returned pointer
  // is therefore borrowed and lasts as long as a reference to the editor is held.
  editor->Release();  // the view's reference remains
  return editor;
}

TextEditor::~TextEditor() {
  // Only a set made by SetRestrict belongs to the editor.
  if (mOwnsRestrict) HeapDelete(mpRestrict);
}

void TextEditor::SetReadOnly(bool on) {
  if (IsReadOnly() == on) return;
  SetFlag(kFlag_ReadOnly, on);
  // Switching read-only off does not show the caret at once; the next caret move or blink does.
  if (on) SetFlag(kFlag_CaretVisible, false);
  if (mpView) mpView->OnEditorChanged();
}

void TextEditor::SetClipboard(TextClipboard* clipboard) { mpClipboard = clipboard; }
void TextEditor::SetKeyMap(TextKeyMap* keyMap) { mpKeyMap = keyMap; }

void TextEditor::SetComposition(IMEComposition* composition) {
  mpComposition = composition;
  // The caret's display position can change while mCursor and the view's generation stay the same,
  // so the cached rectangle is dropped by hand.
  mCaretStamp = -1;
  if (!mpView) return;
  // The shown text changed under unchanged paragraphs.
  mpView->Invalidate(TextView::kReason_Replaced);
  mpView->InvalidateHighlights();
}

bool TextEditor::SetRestrict(const char* pattern, UPInt size) {
  TextRestrict* restrict = HeapNew<TextRestrict>(Memory::HeapOrGlobal(this));
  if (!restrict) return false;
  // The new set is parsed before the old one goes, so a pattern that fails leaves the old
  // restriction in force.
  if (!restrict->SetPattern(pattern, size)) {
    HeapDelete(restrict);
    return false;
  }
  ClearRestrict();
  mpRestrict = restrict;
  mOwnsRestrict = true;
  return true;
}

void TextEditor::ClearRestrict() {
  if (mOwnsRestrict) HeapDelete(mpRestrict);
  mpRestrict = nullptr;
}

// Null means that no restriction is set and every character passes the filter.
const String* TextEditor::GetRestrict() const { return mpRestrict ? &mpRestrict->GetPattern() : nullptr; }

// TextEditor - caret and geometry

bool TextEditor::GetCaretRect(UPInt position, Render::RectF* rectOut) {
  // The result is measured from the inner rectangle's corner as if nothing were scrolled;
  // ScrollToPos takes the horizontal scroll off itself. It fails when the position has no
  // character boundaries or stands on no line.
  const UPInt display = ToDisplayPosAfter(position);
  Render::RectF bounds;
  if (!mpView->GetExactCharBoundaries(&bounds, display)) return false;
  const SInt32 line = mpView->GetLineIndexOfChar(display);
  TextView::LineMetrics metrics;
  if (line < 0 || !mpView->GetLineMetrics(UInt32(line), &metrics)) return false;
  // Character boundaries do not include the line's own horizontal offset and still contain the
  // gutter; this corrects both.
  const float dx = float(metrics.X) - TextView::kGutter;
  *rectOut = Render::RectF(bounds.x1 + dx, bounds.y1 - TextView::kGutter, bounds.x2 + dx, bounds.y2 - TextView::kGutter);
  return true;
}

SInt32 TextEditor::GetCharAtX(SInt32 line, float x) {
  if (line < 0) return -1;
  // The view measures from the inner rectangle, scrolled.
  const SInt32 display = mpView->GetCharIndexInLine(UInt32(line), x - float(mpView->GetHScroll()));
  return display < 0 ? -1 : SInt32(ToDocumentPos(UPInt(display)));
}

UPInt TextEditor::SnapToGlyph(UPInt position) const {
  UPInt first = 0, count = 0;
  const UPInt display = ToDisplayPosAfter(position);
  // Nothing needs moving without a layout, on a glyph of a single character, or at a glyph's first
  // character.
  if (mpView->GetLineStore().GetCount() == 0 || !mpView->FindGlyphAt(display, &first, &count) || count <= 1 ||
      display == first)
    return position;
  // Inside a glyph of several characters (an image substitution): to its
  // start when moving back, past it otherwise.
  const UPInt start = ToDocumentPos(first);
  // With a glyph over positions 4 to 6, moving from 4 to 5 lands on 7, and moving from 7 to 6
  // lands on 4. The direction is read from mCursor, so it must still hold the old position when
  // this is called.
  return position < mCursor ? start : ToDocumentPos(first + count);
}

// Sets mCursor and brings everything that depends on it into line: blink, cached rectangle,
// scroll, default formats and selection. keepAnchor alone does not extend a selection; a key or
// mouse selection must be under way as well. kNoPosition takes the caret away and leaves scroll
// and selection alone.
void TextEditor::SetCursorPos(UPInt position, bool keepAnchor) {
  if (!mpView) return;
  const UPInt length = mpView->GetDocument() ? mpView->GetDocument()->GetLength() : 0;
  if (position != kNoPosition) {
    // A moved caret shows at once and gets a full blink period, so it does not vanish while keys
    // repeat.
    SetFlag(kFlag_CaretVisible, !IsReadOnly());
    mBlinkTime = 0;
    if (position > length) position = length;
    position = SnapToGlyph(position);
  }
  mCursor = position;
  // The cached rectangle is tied to the view's generation, which a mere caret move need not
  // change, so it is marked stale here.
  mCaretStamp = -1;
  // Every move forgets the column of vertical moves; FinishAction puts it back afterwards where it
  // must last.
  mPreferredX = -1.0f;
  if (position != kNoPosition) {
    ScrollToPos(position, true, IsSelectable());
    mpView->SetDefaultFormatsFromPos(mCursor);
  }
  if (IsSelectable() && mCursor != kNoPosition) {
    const UPInt anchor = mpView->GetSelectionStart();
    const UPInt end = mpView->GetSelectionEnd();
    // The selection start is the fixed anchor and the end is the moving side. With anchor 5, a
    // caret going from 7 to 3 leaves start 5 and end 3, so readers have to sort the two.
    if (keepAnchor && (mFlags & (kFlag_MouseSelection | kFlag_KeySelection))) {
      // The active end follows the caret, back over the anchor too.
      if (end != mCursor) mpView->SetSelection(anchor, mCursor, true);
    } else if (!keepAnchor || anchor != mCursor || end != mCursor) {
      mpView->SetSelection(mCursor, mCursor, true);
    }
  }
  // Told last, when caret, scroll and selection already agree.
  if (TextViewListener* listener = mpView->GetListener()) listener->OnCaretMoved(this);
}

void TextEditor::SetSelection(UPInt start, UPInt end) {
  if (!mpView || !mpView->GetDocument()) return;
  // Scripts pass any positions.
  const UPInt n = mpView->GetDocument()->GetLength();
  if (start > n) start = n;
  if (end > n) end = n;
  // SetCursorPos adjusts the selection itself, so it has to come before the final SetSelection,
  // which then sets exactly the wanted range. Start may exceed end; the caret goes to end either
  // way.
  if (!IsReadOnly() || IsSelectable()) SetCursorPos(end, IsSelectable());
  mpView->SetSelection(start, end, true);
}

bool TextEditor::ScrollToPos(UPInt position, bool useGlyphWidth, bool forSelection) {
  (void)forSelection;
  if (!mpView) return false;
  Render::RectF r;
  if (!GetCaretRect(position, &r)) return false;
  // Without the glyph's width only the caret's own width has to fit into the view.
  if (!useGlyphWidth) r.x2 = r.x1 + kCaretWidthTwips;
  const SInt32 line = mpView->GetLineIndexOfChar(ToDisplayPosAfter(position));
  const TextLineStore& lines = mpView->GetLineStore();
  const float innerWidth = lines.GetInnerRect().Width();
  const float scroll = float(mpView->GetHScroll());
  const float left = r.x1 - scroll, right = r.x2 - scroll;
  bool scrolled = false;
  const TextLine* textLine = line >= 0 ? lines.GetLine(UInt32(line)) : nullptr;
  // Extra room saves scrolling again for each following character. Lines with another alignment
  // scroll only as far as needed.
  const float room = textLine && textLine->GetAlignment() == TextLine::kAlign_Left ? kScrollRoomTwips : 0.0f;
  if (right > innerWidth && !mpView->HasOption(TextView::kOpt_WordWrap)) {
    // With width 1000, no scroll, a right edge of 1100 and room 1200, the target is 1300. If the
    // previous character starts at 900, the limit of 860 wins, leaving that character 40 inside
    // the left edge. The target never falls below 100, the least that shows the caret.
    float target = scroll + (right - innerWidth) + room;
    // The character before the caret stays in view.
    Render::RectF previous;
    if (position > 0 && GetCaretRect(position - 1, &previous)) {
      const float limit = previous.x1 - kKeepPreviousTwips;
      const float least = scroll + (right - innerWidth);
      target = target < limit ? target : limit;
      if (target < least) target = least;
    }
    // Capped while still a float, because converting a value too large for UInt32 is undefined.
    scrolled = mpView->SetHScroll(UInt32(target < float(kMaxLayoutTwips) ? target : float(kMaxLayoutTwips)));
  } else if (left < 0) {
    // Scrolling back takes the same room on the left. From scroll 500 with the caret 100 outside,
    // the target is -800, which becomes 0 before the conversion to unsigned.
    const float target = scroll + left - room;
    scrolled = mpView->SetHScroll(target > 0 ? UInt32(target) : 0);
  }
  if (line >= 0) {
    const UInt32 first = mpView->GetVScroll();
    if (UInt32(line) < first) {
      // The call stands before "|| scrolled" so that an earlier horizontal scroll cannot
      // short-circuit it. A line above the view becomes its first line, one below it the last.
      scrolled = mpView->SetVScroll(UInt32(line)) || scrolled;
    } else if (UInt32(line) > mpView->GetBottomVScroll()) {
      scrolled = mpView->ScrollLineToBottom(UInt32(line)) || scrolled;
    }
  }
  return scrolled;
}

UPInt TextEditor::GetCaretDisplayPos() const {
  UPInt display = ToDisplayPosAfter(mCursor);
  // During a composition the caret is shown inside the composed text, that many characters on,
  // while mCursor stays where it is.
  if (HasComposition() && mpComposition->GetCaretOffset() > 0) display += UPInt(mpComposition->GetCaretOffset());
  return display;
}

bool TextEditor::UpdateCaretRect(SInt32* lineOut) {
  // Finds the caret's line on each call, but measures the rectangle and colour again only when the
  // view's generation has moved on or the stamp was reset to -1.
  const UPInt display = GetCaretDisplayPos();
  const SInt32 line = mpView->GetLineIndexOfChar(display);
  if (line < 0) return false;
  *lineOut = line;
  if (mCaretStamp == SInt32(mpView->GetGeneration())) return true;
  Render::RectF bounds;
  TextView::LineMetrics metrics;
  if (!mpView->GetExactCharBoundaries(&bounds, display) || !mpView->GetLineMetrics(UInt32(line), &metrics)) return false;
  const float dx = float(metrics.X) - TextView::kGutter;
  mCaretRect =
      Render::RectF(bounds.x1 + dx, bounds.y1 - TextView::kGutter, bounds.x2 + dx, bounds.y2 - TextView::kGutter);
  const CharFormat* defaults = mpView->GetDocument() ? mpView->GetDocument()->GetDefaultCharFormat() : nullptr;
  // The format's colour is made opaque: 0x00FF0000 becomes 0xFFFF0000. A highlight with a text
  // colour at the caret overrides it below; with neither, the previous colour stays.
  if (defaults && defaults->IsPresent(CharFormat::kPresent_Color))
    mCaretColor = 0xFF000000 | (defaults->GetColor() & 0xFFFFFF);
  HighlightIterator highlight;
  highlight.Init(mpView->GetHighlighter(), UInt32(display), UInt32(display) + 1);
  if (highlight.IsValid() && highlight.HasTextColor()) mCaretColor = highlight.GetTextColor();
  // Stamped only after everything was measured, so a failed attempt is repeated on the next call.
  mCaretStamp = SInt32(mpView->GetGeneration());
  return true;
}

bool TextEditor::GetCaretBox(Render::RectF* boxOut, SInt32* lineOut) {
  SInt32 line = -1;
  if (!mpView || mCursor == kNoPosition || !UpdateCaretRect(&line)) return false;
  if (lineOut) *lineOut = line;
  const TextLineStore& lines = mpView->GetLineStore();
  const Render::RectF& inner = lines.GetInnerRect();
  // Moves the unscrolled rectangle to where it is seen: inner edge 40, caret 300 and scroll 100
  // give x = 240, and the box runs to 260. The glyph's own width is not used.
  const float x = inner.x1 + mCaretRect.x1 - float(lines.GetHScroll());
  const float top = inner.y1 + mCaretRect.y1 - float(lines.GetFirstVisibleY());
  const float bottom = inner.y1 + mCaretRect.y2 - float(lines.GetFirstVisibleY());
  *boxOut = Render::RectF(x, top, x + kCaretWidthTwips, bottom);
  return true;
}

void TextEditor::DrawCaret(Render::TextLayout::Builder* builder) {
  if (!mpView || IsReadOnly() || !HasFlag(kFlag_Focused) || !HasFlag(kFlag_CaretVisible) || mCursor == kNoPosition)
    return;
  SInt32 line = -1;
  Render::RectF caret;
  if (!GetCaretBox(&caret, &line)) return;
  const TextLineStore& lines = mpView->GetLineStore();
  const Render::RectF& inner = lines.GetInnerRect();
  // A visible line's caret is cut to the text rectangle; the top too, as
  // the line's whole-twip ascent may put it a fraction above.
  if (lines.IsLineVisible(UInt32(line), -lines.GetFirstVisibleY())) {
    // Only the height is cut. A caret reaching over the left or right edge fails the test below
    // and is not drawn, and so does one on a line that is not visible.
    if (caret.y2 > inner.y2) caret.y2 = inner.y2;
    if (caret.y1 < inner.y1) caret.y1 = inner.y1;
  }
  if (caret.x1 >= inner.x1 && caret.x2 <= inner.x2 && caret.y1 >= inner.y1 && caret.y2 <= inner.y2)
    builder->AddCursor(caret, mCaretColor);
}

// TextEditor - keys and characters

bool TextEditor::OnKeyDown(UInt32 keyCode, UInt32 modifiers) {
  if (!mpView || !mpView->GetDocument()) return false;
  TextViewListener* listener = mpView->GetListener();
  // The listener may swap the key before the key map sees it, so bindings are looked up by the
  // translated code.
  if (listener) keyCode = listener->TranslateKey(this, keyCode);
  const TextKeyMapEntry* entry = mpKeyMap ? mpKeyMap->FindEntry(keyCode, modifiers, kTextKeyEvent_Down) : nullptr;
  // A key without a binding, or an editor without a key map, gives false.
  return entry && RunAction(entry->Action);
}

bool TextEditor::RunCommand(UInt32 action, bool extendSelection) {
  if (!mpView || !mpView->GetDocument()) return false;
  // Extending is the same as holding Shift, so it needs a selectable text; otherwise the action
  // runs plainly.
  if (!extendSelection || !IsSelectable()) return RunAction(action);
  const bool was = HasFlag(kFlag_KeySelection);
  SetFlag(kFlag_KeySelection, true);
  const bool result = RunAction(action);
  // RunAction leaves the flag on when it was on at the start, so the caller's state has to be put
  // back here.
  SetFlag(kFlag_KeySelection, was);
  return result;
}

// What a key action starts from and what it leaves for FinishAction: each
// action group reads the first part and sets the second.
struct TextEditor::KeyAction {
  UInt32 Action;
  TextViewDocument* Document;
  UPInt Length;                        // of the document
  UPInt Caret;                         // mCursor, clamped to the text
  UPInt SelectionStart, SelectionEnd;  // in order, clamped to the text
  SInt32 CaretLine;                    // -1: the caret is on no line
  bool KeySelection;                   // Shift was down when the action started
  bool Selectable;
  bool HasSelection;
  // RunAction presets this to the text's end; the handlers that go on to FinishAction replace it.
  UPInt Target;                        // where the caret goes
  bool Changed = false;                // the text changed
  bool KeepColumn = false;             // a vertical move: the next one starts from Column
  float Column = -1.0f;
};

// Takes one snapshot of caret and selection, lets a handler work from it, and finishes in one
// place. The values are clamped because the caret may be kNoPosition or lie beyond a text that has
// become shorter.
bool TextEditor::RunAction(UInt32 action) {
  KeyAction key;
  key.Action = action;
  key.Document = mpView->GetDocument();
  key.Length = key.Document->GetLength();
  key.Caret = mCursor > key.Length ? key.Length : mCursor;
  SortRange(mpView->GetSelectionStart(), mpView->GetSelectionEnd(), key.Length, &key.SelectionStart,
            &key.SelectionEnd);
  key.KeySelection = HasFlag(kFlag_KeySelection);
  key.Selectable = IsSelectable();
  key.HasSelection = key.SelectionStart != key.SelectionEnd;
  AMB_ASSERT(key.Caret <= key.Length && key.SelectionStart <= key.SelectionEnd && key.SelectionEnd <= key.Length);
  // Restores the keyboard selection on every way out: deleting and pasting
  // drop it only for their own caret move.
  struct KeepKeySelection {
    TextEditor* editor;
    bool on;
    // Runs after FinishAction has returned, so FinishAction still sees the flag a handler dropped
    // and collapses the selection. It only switches the flag on, never off.
    ~KeepKeySelection() {
      if (on) editor->SetFlag(kFlag_KeySelection, true);
    }
  } keep{this, key.KeySelection};
  key.Target = key.Length;
  key.CaretLine = mpView->GetLineIndexOfChar(ToDisplayPosAfter(key.Caret));
  switch (action) {
    case kTextKey_BeginSelection:
      BeginKeySelection(key);
      // This action and select-all skip FinishAction: they set their state themselves and have no
      // target to move to.
      return false;
    case kTextKey_CharLeft:
    case kTextKey_CharRight:
      MoveByCharacter(&key);
      break;
    case kTextKey_LineUp:
    case kTextKey_LineDown:
      MoveByLine(&key);
      break;
    case kTextKey_PageUp:
    case kTextKey_PageDown:
      MoveByPage(&key);
      break;
    case kTextKey_LineStart:
    case kTextKey_LineEnd:
    case kTextKey_FirstVisibleLineStart:
    case kTextKey_LastVisibleLineEnd:
      MoveToLineEdge(&key);
      break;
    case kTextKey_DocumentStart:
    case kTextKey_DocumentEnd:
      MoveToDocumentEdge(&key);
      break;
    case kTextKey_DeleteBackward:
      DeleteBackward(&key);
      break;
    case kTextKey_DeleteForward:
      DeleteForward(&key);
      break;
    case kTextKey_Copy:
    case kTextKey_Cut:
      // After a mere copy the key selection flag is off, so FinishAction would collapse the
      // selection that was just copied.
      if (!CopyOrCut(&key)) return false;
      break;
    case kTextKey_Paste:
      PasteOverSelection(&key);
      break;
    case kTextKey_SelectAll:
      SelectAllText(key);
      return false;
    default:
      return false;
  }
  return FinishAction(key);
}

void TextEditor::BeginKeySelection(const KeyAction& key) {
  if (key.Selectable) SetFlag(kFlag_KeySelection, true);
}

void TextEditor::SelectAllText(const KeyAction& key) {
  // The caret goes to the end first because this move changes the selection; the full range is set
  // after it and stays.
  SetCursorPos(key.Length, key.Selectable);
  mpView->SetSelection(0, key.Length, true);
}

// One character left or right; without Shift a selection collapses to its
// start or end instead.
void TextEditor::MoveByCharacter(KeyAction* key) {
  const UPInt caret = key->Caret;
  const bool collapse = !key->KeySelection && key->HasSelection;
  if (key->Action == kTextKey_CharLeft) {
    // The target may fall inside a glyph of several characters; SetCursorPos then moves it to the
    // glyph's edge through SnapToGlyph.
    key->Target = caret > 0 ? caret - 1 : 0;
    if (collapse) key->Target = key->SelectionStart;
  } else {
    key->Target = caret < key->Length ? caret + 1 : caret;
    if (collapse) key->Target = key->SelectionEnd;
  }
}

// The column of a vertical move: the one kept from the previous move, or
// the caret's left edge; false when the caret has no rectangle.
bool TextEditor::ColumnOf(const KeyAction& key, float* xOut) {
  Render::RectF rect;
  // The kept column lets the caret return after a short line: from 900 over a line only 300 wide,
  // the next long line is entered at 900 again, not at 300. A negative mPreferredX means that none
  // is kept.
  if (!GetCaretRect(key.Caret, &rect)) return false;
  *xOut = mPreferredX >= 0 ? mPreferredX : rect.x1;
  return true;
}

// To the position under the column on the line above or below (without
// Shift a selection collapses to its start or end instead); past the first
// or last line to the text's start or end.
void TextEditor::MoveByLine(KeyAction* key) {
  const bool up = key->Action == kTextKey_LineUp;
  const UPInt caret = key->Caret;
  const SInt32 caretLine = key->CaretLine;
  // Leaves before KeepColumn is set, so the next vertical move starts from the caret's new place.
  if (!key->KeySelection && key->HasSelection) {
    key->Target = up ? key->SelectionStart : key->SelectionEnd;
    return;
  }
  if (!ColumnOf(*key, &key->Column) || caretLine < 0) {
    key->Target = caret;
    return;
  }
  const UInt32 lineCount = mpView->GetLineCount();
  if (up ? caretLine > 0 : UInt32(caretLine) + 1 < lineCount) {
    const SInt32 found = GetCharAtX(up ? caretLine - 1 : caretLine + 1, key->Column);
    // A line that gives no character under the column leaves the caret where it is.
    key->Target = found < 0 ? caret : UPInt(found);
    key->KeepColumn = true;
  } else {
    key->Target = up ? 0 : key->Length;
  }
}

// As MoveByLine by as many lines as the view shows, keeping the column
// also when it runs past the text's start or end.
void TextEditor::MoveByPage(KeyAction* key) {
  const bool up = key->Action == kTextKey_PageUp;
  const UPInt caret = key->Caret;
  const SInt32 caretLine = key->CaretLine;
  if (!ColumnOf(*key, &key->Column) || caretLine < 0) {
    key->Target = caret;
    return;
  }
  const SInt64 perPage = SInt64(mpView->GetBottomVScroll()) - SInt64(mpView->GetVScroll()) + 1;
  const SInt64 targetLine = up ? caretLine - perPage : caretLine + perPage;
  key->KeepColumn = true;
  if (targetLine >= 0 && targetLine < SInt64(mpView->GetLineCount())) {
    // Unlike MoveByLine, a selection without Shift is not used as the starting point; the page is
    // counted from the caret, and the selection falls when the caret is placed.
    const SInt32 found = GetCharAtX(SInt32(targetLine), key->Column);
    key->Target = found < 0 ? caret : UPInt(found);
  } else {
    key->Target = up ? 0 : key->Length;
  }
}

// To the start or end of the caret's line, or of the first or last
// visible line; the caret stays where that line is not laid out.
void TextEditor::MoveToLineEdge(KeyAction* key) {
  const UPInt caret = key->Caret;
  // The end of line, before a separator that ends it.
  auto lineEnd = [&](SInt32 line) {
    // Without a laid-out line the count or offset is negative and the caret's own position is
    // returned, so the action does not move.
    const SInt32 offset = line >= 0 ? mpView->GetLineOffset(UInt32(line)) : -1;
    const SInt32 count = line >= 0 ? mpView->GetLineLength(UInt32(line), nullptr) : -1;
    if (offset < 0 || count < 0) return caret;
    UPInt end = ToDocumentPos(UPInt(offset) + UPInt(count));
    // Behind the separator the caret would stand at the start of the next line. A line from 10
    // with 6 characters ends at 16; if character 15 is the separator, the target is 15.
    if (end > 0 && end <= key->Length && IsSeparator(CharAt(*key->Document, end - 1))) --end;
    return end;
  };
  auto lineStart = [&](SInt32 line) {
    const SInt32 offset = line >= 0 ? mpView->GetLineOffset(UInt32(line)) : -1;
    return offset < 0 ? caret : ToDocumentPos(UPInt(offset));
  };
  switch (key->Action) {
    case kTextKey_LineStart:
      key->Target = lineStart(key->CaretLine);
      break;
    case kTextKey_LineEnd:
      key->Target = lineEnd(key->CaretLine);
      break;
    case kTextKey_FirstVisibleLineStart:
      // Scroll positions are line indexes, so the first visible line can be looked up directly.
      key->Target = lineStart(SInt32(mpView->GetVScroll()));
      break;
    default:
      key->Target = lineEnd(SInt32(mpView->GetBottomVScroll()));
      break;
  }
}

void TextEditor::MoveToDocumentEdge(KeyAction* key) {
  key->Target = key->Action == kTextKey_DocumentStart ? 0 : key->Length;
}

// Removes the selection, or the character before the caret (the view
// decides how many a backspace takes); nothing in a read-only text.
void TextEditor::DeleteBackward(KeyAction* key) {
  if (IsReadOnly()) {
    key->Target = key->Caret;
    return;
  }
  // With the flag off, the caret move in FinishAction does not extend a selection over the place
  // just edited.
  SetFlag(kFlag_KeySelection, false);
  TextView::EditArgs args;
  if (!key->HasSelection) {
    const UPInt caret = key->Caret;
    args.A = caret;
    const UPInt removed = mpView->EditCommand(TextView::kEdit_Backspace, args);
    // The view reports how many characters it took: caret 5 with 2 removed goes to 3. The limit
    // keeps the unsigned difference from wrapping.
    key->Target = caret - (removed < caret ? removed : caret);
  } else {
    args.A = key->SelectionStart;
    args.B = key->SelectionEnd;
    mpView->EditCommand(TextView::kEdit_RemoveRange, args);
    key->Target = key->SelectionStart;
  }
  key->Changed = true;
}

// Removes the selection, or the character after the caret; nothing in a
// read-only text or at its end.
void TextEditor::DeleteForward(KeyAction* key) {
  if (IsReadOnly()) {
    key->Target = key->Caret;
    return;
  }
  SetFlag(kFlag_KeySelection, false);
  TextView::EditArgs args;
  if (key->HasSelection) {
    args.A = key->SelectionStart;
    args.B = key->SelectionEnd;
    mpView->EditCommand(TextView::kEdit_RemoveRange, args);
    key->Target = key->SelectionStart;
    key->Changed = true;
  } else if (key->Caret < key->Length) {
    args.A = key->Caret;
    mpView->EditCommand(TextView::kEdit_RemoveChar, args);
    // The following text moves up to the caret, so the position stays the same; FinishAction
    // refreshes the default formats for this case.
    key->Target = key->Caret;
    key->Changed = true;
  } else {
    key->Target = key->Caret;
  }
}

// Copies the selection, or cuts it where the text may change; false when
// only copied (the caret stays, nothing changed).
bool TextEditor::CopyOrCut(KeyAction* key) {
  // Without a clipboard nothing is copied or cut, not even the selected text is removed.
  if (!mpClipboard) {
    key->Target = key->Caret;
    return true;
  }
  SetFlag(kFlag_KeySelection, false);
  // In a read-only text cutting falls back to copying.
  if (key->Action == kTextKey_Copy || IsReadOnly()) {
    Copy(key->SelectionStart, key->SelectionEnd, HasFlag(kFlag_RichClipboard));
    return false;
  }
  Cut(key->SelectionStart, key->SelectionEnd, HasFlag(kFlag_RichClipboard));
  key->Target = key->SelectionStart;
  key->Changed = true;
  return true;
}

// Pastes over the selection, the caret after the pasted text.
void TextEditor::PasteOverSelection(KeyAction* key) {
  // Paste returns the position after the new text, or -1 when nothing was done; only then does the
  // caret stay and no change get reported.
  const SPInt pasted = Paste(key->SelectionStart, key->SelectionEnd, HasFlag(kFlag_RichClipboard));
  if (pasted < 0) {
    key->Target = key->Caret;
  } else {
    key->Target = UPInt(pasted);
    key->Changed = true;
  }
}

// Moves the caret to the action's target (a selection without Shift drops
// even where the caret stays), keeps the column of a run of vertical
// moves, and tells the listener of a change. Whether anything changed.
bool TextEditor::FinishAction(const KeyAction& key) {
  const UPInt before = mCursor;
  bool result = true;
  if (key.Target == mCursor) {
    result = false;
    const UPInt selectionStart = mpView->GetSelectionStart(), selectionEnd = mpView->GetSelectionEnd();
    // Pressing Left at position 0 with a selection lands here: the caret has nowhere to go, but
    // the selection still has to fall.
    if (!HasFlag(kFlag_KeySelection) && selectionStart != selectionEnd) {
      SetCursorPos(key.Target, key.Selectable);
      result = true;
    }
  } else {
    SetCursorPos(key.Target, key.Selectable);
  }
  // A run of vertical moves keeps the column of its first key.
  mPreferredX = key.KeepColumn ? key.Column : -1.0f;
  if (key.Changed) {
    // A caret that moved had its default formats refreshed by SetCursorPos. Here it stayed while
    // the text around it changed, so that is made up for.
    if (mCursor == before) mpView->SetDefaultFormatsFromPos(mCursor);
    NotifyTextChanged();
  }
  return result || key.Changed;
}

bool TextEditor::OnKeyUp(UInt32 keyCode, UInt32 modifiers) {
  const TextKeyMapEntry* entry = mpKeyMap ? mpKeyMap->FindEntry(keyCode, modifiers, kTextKeyEvent_Up) : nullptr;
  // Releasing the key only stops further extension; the selected range itself stays.
  if (entry && entry->Action == kTextKey_EndSelection && IsSelectable()) SetFlag(kFlag_KeySelection, false);
  return true;
}

bool TextEditor::OnChar(Char32 ch) {
  // Typing is ignored while the mouse is dragging a selection.
  if (!mpView || !mpView->GetDocument() || ch == 0 || HasFlag(kFlag_MouseSelection)) return false;
  if (mpRestrict) {
    Char32 allowed = ch;
    // The set may hand back a different character from the one typed, and that one is inserted.
    if (!mpRestrict->IsAllowed(ch, &allowed)) {
      // The refused character still counts as an edit for the listener,
      // whose change event scripts see after the text event.
      if (!IsReadOnly()) NotifyTextChanged();
      return false;
    }
    ch = allowed;
  }
  // Control characters do not become text. Only 13 passes, as the Enter key; 9 and 10 are refused.
  if (IsReadOnly() || (ch < 32 && ch != 13)) return false;
  TextViewDocument& document = *mpView->GetDocument();
  const UPInt n = document.GetLength();
  const UPInt c = mCursor > n ? n : mCursor;
  UPInt s = 0, e = 0;
  SortRange(mpView->GetSelectionStart(), mpView->GetSelectionEnd(), n, &s, &e);
  const bool hasSelection = s != e;
  if (ch == 13) {
    if (!mpView->HasOption(TextView::kOpt_Multiline)) return false;
    SetFlag(kFlag_KeySelection, false);
    // Enter is stored as the document's own separator, so typed and inserted paragraphs end alike.
    ch = document.GetSeparator();
  }
  TextView::EditArgs args;
  args.Char = ch;
  UPInt at = c;
  UPInt inserted = 0;
  if (hasSelection) {
    args.A = s;
    args.B = e;
    at = s;
    inserted = mpView->EditCommand(TextView::kEdit_ReplaceWithChar, args);
  } else if (HasFlag(kFlag_Overwrite) && c < n && !IsSeparator(ch)) {
    args.A = c;
    args.B = c + 1;
    inserted = mpView->EditCommand(TextView::kEdit_ReplaceWithChar, args);
  } else {
    args.A = c;
    inserted = mpView->EditCommand(TextView::kEdit_InsertChar, args);
  }
  // With a selection the method goes on even if nothing was inserted, and places the caret at the
  // selection's start.
  if (inserted == 0 && !hasSelection) return false;
  SetCursorPos(at + inserted, false);
  if (inserted) NotifyTextChanged();
  return true;
}

bool TextEditor::InsertText(const Char32* text, UPInt length) {
  if (!mpView || !mpView->GetDocument() || !text || !length || IsReadOnly() || HasFlag(kFlag_MouseSelection))
    return false;
  // The text is filtered into a buffer of its own first, so the listener is asked about exactly
  // the characters that will be inserted.
  WideStringBuffer typed(Memory::HeapOrGlobal(this));
  if (!typed.Resize(length)) return false;
  Char32* chars = typed.GetBuffer();
  UPInt count = 0;
  for (UPInt i = 0; i < length; ++i) {
    Char32 ch = text[i];
    // Line breaks are below 32 and are dropped as well, so this path never splits a paragraph.
    if (ch < 32 || ch == 127) continue;
    if (mpRestrict && !mpRestrict->IsAllowed(ch, &ch)) continue;
    chars[count++] = ch;
  }
  if (!count || !typed.Resize(count)) return false;
  const UPInt n = mpView->GetDocument()->GetLength();
  UPInt s = 0, e = 0;
  SortRange(mpView->GetSelectionStart(), mpView->GetSelectionEnd(), n, &s, &e);
  // Without a selection the caret decides the place, not the selection's position.
  if (s == e) s = e = mCursor > n ? n : mCursor;
  // Both questions come before any change, so a refusal leaves text and selection as they were.
  if (!MayRemove(s, e - s) || !MayInsert(s, count, typed.ToWStr())) return false;
  // The listener may have closed the view or changed its text.
  if (!mpView || !mpView->GetDocument()) return false;
  SetFlag(kFlag_KeySelection, false);
  TextView::EditArgs args;
  args.A = s;
  args.B = e;
  args.Text = typed.ToWStr();
  args.Count = count;
  const UPInt inserted = mpView->EditCommand(e > s ? TextView::kEdit_ReplaceWithText : TextView::kEdit_InsertText, args);
  // If a range was to be replaced, the caret is still placed and the change reported even when
  // nothing was inserted.
  if (!inserted && s == e) return false;
  SetCursorPos(s + inserted, false);
  NotifyTextChanged();
  return true;
}

// TextEditor - clipboard

bool TextEditor::MayRemove(UPInt start, UPInt length) {
  TextViewListener* listener = mpView->GetListener();
  // An empty removal is granted without asking, so plain insertions cause only the insert
  // question.
  return length == 0 || !listener || listener->MayRemoveText(this, start, length);
}

bool TextEditor::MayInsert(UPInt position, UPInt length, const Char32* text) {
  TextViewListener* listener = mpView->GetListener();
  return !listener || listener->MayInsertText(this, position, length, text);
}

void TextEditor::NotifyTextChanged() {
  if (TextViewListener* listener = mpView->GetListener()) listener->OnTextChanged(this);
}

void TextEditor::Copy(UPInt start, UPInt end, bool withFormats) {
  // A password view gives nothing to the clipboard, whatever the caller asks for.
  if (!mpView || !mpClipboard || !mpView->GetDocument() || mpView->HasOption(TextView::kOpt_Password)) return;
  TextViewDocument& document = *mpView->GetDocument();
  const UPInt n = document.GetLength();
  UPInt lo = 0, hi = 0;
  SortRange(start, end, n, &lo, &hi);
  WideStringBuffer text(Memory::HeapOrGlobal(this));
  if (!document.GetText(lo, SPInt(hi), &text)) return;
  // The styled copy belongs to this method and is released after the clipboard call. If it cannot
  // be made, the plain text is still copied.
  TextDocument* styled = withFormats ? document.CopyRange(lo, SPInt(hi)) : nullptr;
  if (styled) {
    mpClipboard->SetTextAndStyle(text.ToWStr(), text.GetLength(), *styled);
    styled->ReleaseLocal();
  } else {
    mpClipboard->SetText(text.ToWStr(), text.GetLength());
  }
}

void TextEditor::Cut(UPInt start, UPInt end, bool withFormats) {
  if (!mpView || !mpView->GetDocument()) return;
  // Copied before the range goes. When the text is read-only or the listener refuses the removal,
  // the copy has been made all the same.
  Copy(start, end, withFormats);
  const UPInt n = mpView->GetDocument()->GetLength();
  UPInt lo = 0, hi = 0;
  SortRange(start, end, n, &lo, &hi);
  // The range is sorted again here because Copy keeps its own sorted ends to itself.
  if (lo >= hi || IsReadOnly() || !MayRemove(lo, hi - lo)) return;
  TextView::EditArgs args;
  args.A = lo;
  args.B = hi;
  mpView->EditCommand(TextView::kEdit_RemoveRange, args);
}

// The text event sees the clipboard text with the line breaks a
// single-line view drops; the restrict set then filters only the pasted
// characters, so that the text around them stays as it is. A paste the
// set refuses whole still replaces the selection.
SPInt TextEditor::Paste(UPInt start, UPInt end, bool withFormats) {
  if (!mpView || !mpView->GetDocument() || IsReadOnly() || !mpClipboard) return -1;
  TextViewDocument& document = *mpView->GetDocument();
  const UPInt n = document.GetLength();
  UPInt lo = 0, hi = 0;
  SortRange(start, end, n, &lo, &hi);
  TextView::EditArgs args;
  args.A = lo;
  args.B = hi;
  UPInt inserted = 0;
  // Styled text is used only when the caller wants formats and the clipboard has some; otherwise
  // the plain text is pasted.
  TextDocument* styled = withFormats && mpClipboard->HasStyledText() ? mpClipboard->GetStyledText() : nullptr;
  if (styled) {
    if (styled->GetLength() == 0) return -1;
    SetFlag(kFlag_KeySelection, false);
    WideStringBuffer plain(Memory::HeapOrGlobal(this));
    // The plain version serves only the question to the listener; what gets pasted is the
    // document.
    if (!styled->GetText(&plain)) return -1;
    if (!MayRemove(lo, hi - lo) || !MayInsert(lo, plain.GetLength(), plain.ToWStr())) return -1;
    if (!mpView || !mpView->GetDocument()) return -1;
    // The restriction removes characters from this copy, so the clipboard keeps its content for a
    // later paste into another field.
    TextDocument* pasted = styled->CopyRange(0, -1);
    if (!pasted) return -1;
    if (mpRestrict) mpRestrict->Purge(pasted);
    args.Document = pasted;
    inserted = mpView->EditCommand(hi > lo ? TextView::kEdit_ReplaceWithDocument : TextView::kEdit_InsertDocument, args);
    // Released only after the command, which reads the copy through args.
    pasted->ReleaseLocal();
  } else {
    WideStringBuffer text(Memory::HeapOrGlobal(this));
    if (!PastedText(mpClipboard->GetText(), &text)) return -1;
    SetFlag(kFlag_KeySelection, false);
    if (!MayRemove(lo, hi - lo) || !MayInsert(lo, text.GetLength(), text.ToWStr())) return -1;
    // The listener may have closed the view or changed its text.
    if (!mpView || !mpView->GetDocument()) return -1;
    // Filtering comes after the listener was asked, so the listener sees the characters the set
    // will take out.
    const UPInt count = FilterRestricted(&text);
    args.Text = text.ToWStr();
    args.Count = count;
    // Nothing to insert and nothing to replace counts as no paste. With a selection, the last
    // branch below removes it.
    if (count == 0 && hi == lo) return -1;
    if (count)
      inserted = mpView->EditCommand(hi > lo ? TextView::kEdit_ReplaceWithText : TextView::kEdit_InsertText, args);
    else
      mpView->EditCommand(TextView::kEdit_RemoveRange, args);
  }
  // The caret position after the paste: start 4 with 3 characters inserted gives 7, and a mere
  // removal gives 4.
  return SPInt(lo + inserted);
}

bool TextEditor::PastedText(const WideStringBuffer& clipboard, WideStringBuffer* textOut) const {
  const UPInt length = clipboard.GetLength();
  // Room for the whole text is taken first and cut to the kept length at the end. A clipboard that
  // is empty, or holds only line breaks for a single-line view, gives false.
  if (length == 0 || !textOut->Resize(length)) return false;
  const Char32* from = clipboard.ToWStr();
  Char32* to = textOut->GetBuffer();
  const bool multiline = mpView->HasOption(TextView::kOpt_Multiline);
  UPInt count = 0;
  for (UPInt i = 0; i < length; ++i) {
    if (!multiline && (from[i] == '\n' || from[i] == '\r')) continue;
    to[count++] = from[i];
  }
  return count > 0 && textOut->Resize(count);
}

UPInt TextEditor::FilterRestricted(WideStringBuffer* text) const {
  UPInt count = text->GetLength();
  if (!mpRestrict) return count;
  Char32* chars = text->GetBuffer();
  UPInt kept = 0;
  for (UPInt i = 0; i < count; ++i) {
    Char32 allowed = 0;
    // Filters in place: kept never passes i, so only characters already read are overwritten. The
    // set's replacement is stored, not the original.
    if (mpRestrict->IsAllowed(chars[i], &allowed)) chars[kept++] = allowed;
  }
  if (kept < count) text->Resize(kept);
  return kept;
}

// TextEditor - mouse, time and focus

void TextEditor::SelectWordAt(UPInt position) {
  const TextDocument& document = *mpView->GetDocument();
  // A double click on a space or punctuation selects nothing.
  if (!Unicode::IsAlnum(CharAt(document, position))) return;
  UPInt index = 0, offset = 0;
  if (!document.FindParagraph(position, &index, &offset)) return;
  const TextParagraph* paragraph = document.GetParagraph(index);
  const Char32* text = paragraph->GetText();
  // Grows in both directions within one paragraph: position 4 in "an old hat" gives [3, 6). The
  // offsets are local, so the paragraph's start is added for the selection.
  UPInt first = offset, last = offset + 1;
  while (first > 0 && Unicode::IsAlnum(text[first - 1])) --first;
  while (last < paragraph->GetLength() && Unicode::IsAlnum(text[last])) ++last;
  SetSelection(paragraph->GetStart() + first, paragraph->GetStart() + last);
}

void TextEditor::OnMouseDown(float x, float y, UInt32 buttons, UInt32 timeMs) {
  if (!mpView || !mpView->GetDocument() || !(buttons & 1)) return;
  const Render::RectF& viewRect = mpView->GetViewRect();
  const float rx = RelativeFloor(x, viewRect.x1), ry = RelativeFloor(y, viewRect.y1);
  const bool multi =
      mHasClicked && rx == mLastClickX && ry == mLastClickY && timeMs - mLastClickMs <= kMultiClickMs;
  // Read before the flag is overwritten, because it still tells whether the previous click was a
  // double one. It stays set after a triple click, so a fourth quick click selects the paragraph
  // again.
  const bool triple = multi && HasFlag(kFlag_DoubleClick);
  SetFlag(kFlag_DoubleClick, multi);
  mLastX = mLastClickX = rx;
  mLastY = mLastClickY = ry;
  mLastClickMs = timeMs;
  mHasClicked = true;
  const UPInt position = ToDocumentPos(UPInt(mpView->GetNearestCharIndexAtPoint(rx, ry)));
  const bool selectable = IsSelectable();
  SetCursorPos(position, selectable);
  if (!selectable || HasFlag(kFlag_MouseSelection)) return;
  // Set only after the caret was placed: were it on before, a plain click would extend the old
  // selection and not drop it.
  SetFlag(kFlag_MouseSelection, true);
  if (triple) {
    // Measured from mCursor, which SetCursorPos may have moved to a glyph's edge.
    const SInt32 start = mpView->GetFirstCharInParagraph(mCursor);
    const SInt32 length = mpView->GetParagraphLength(mCursor);
    if (start >= 0 && length >= 0) SetSelection(UPInt(start), UPInt(start) + UPInt(length));
  } else if (multi) {
    // The word of the character under the point, whichever half was hit.
    const SInt32 hit = mpView->GetCharIndexAtPoint(rx, ry);
    if (hit >= 0) SelectWordAt(ToDocumentPos(UPInt(hit)));
  } else if (!HasFlag(kFlag_KeySelection)) {
    mpView->SetSelection(mCursor, mCursor, true);
  }
}

void TextEditor::OnMouseMove(float x, float y) {
  if (!mpView) return;
  const Render::RectF& viewRect = mpView->GetViewRect();
  mLastX = RelativeFloor(x, viewRect.x1);
  mLastY = RelativeFloor(y, viewRect.y1);
  if (!HasFlag(kFlag_MouseSelection)) return;
  // The anchor stays where the button went down and the selection end follows the pointer.
  SetCursorPos(ToDocumentPos(UPInt(mpView->GetNearestCharIndexAtPoint(mLastX, mLastY))), true);
}

void TextEditor::OnMouseUp(float x, float y, UInt32 buttons) {
  if (!mpView) return;
  const Render::RectF& viewRect = mpView->GetViewRect();
  mLastX = RelativeFloor(x, viewRect.x1);
  mLastY = RelativeFloor(y, viewRect.y1);
  // The drag ends only when the first button is no longer down; releasing another one does not
  // stop it.
  if (!(buttons & 1)) SetFlag(kFlag_MouseSelection, false);
}

void TextEditor::Advance(double now) {
  // An infinite or NaN time would be stored in mLastTime and spoil the next difference.
  if (!isfinite(now)) return;
  const double elapsed = now - mLastTime;
  mLastTime = now;
  // A clock that runs backwards adds nothing, but the new time is kept, so counting goes on from
  // there.
  if (elapsed > 0) mBlinkTime += elapsed;
  if (!mpView) return;
  if (!IsReadOnly() && mBlinkTime > kBlinkSeconds) {
    // A held caret skips one toggle; the hold is then cleared below. The listener is told of each
    // period either way.
    if (!HasFlag(kFlag_HoldBlink)) mFlags ^= kFlag_CaretVisible;
    if (TextViewListener* listener = mpView->GetListener())
      listener->OnCaretBlink(this, HasFlag(kFlag_CaretVisible));
    // Reset fully, so a long pause between calls gives one toggle and not a burst of them.
    mBlinkTime = 0;
    SetFlag(kFlag_HoldBlink, false);
  }
  if (!HasFlag(kFlag_MouseSelection)) return;
  // Dragging above or below the view scrolls a line at a time.
  const Render::RectF& viewRect = mpView->GetViewRect();
  // The remembered point counts from the view rectangle, the line lookup from the inner one. A
  // point at 100 with an inset of 40 gives 60; the scroll added below is taken off again by
  // GetCharAtX.
  const float x = mLastX - (mpView->GetLineStore().GetInnerRect().x1 - viewRect.x1);
  SInt32 line = -1;
  if (mLastY <= 0) {
    const UInt32 first = mpView->GetVScroll();
    // The line just outside the visible ones becomes the target, and SetCursorPos scrolls it into
    // view. Each call moves one line at most, so the speed follows how often Advance is called.
    if (first > 0) line = SInt32(first - 1);
  } else if (mLastY >= viewRect.Height()) {
    const UInt32 next = mpView->GetBottomVScroll() + 1;
    if (next < mpView->GetLineCount()) line = SInt32(next);
  }
  const SInt32 position = GetCharAtX(line, x + float(mpView->GetHScroll()));
  // With no line to go to, the lookup was made for line -1 and gave -1, so a pointer inside the
  // view changes nothing here.
  if (position >= 0) SetCursorPos(UPInt(position), IsSelectable());
}

void TextEditor::ShowCaret(bool show, bool hold) {
  SetFlag(kFlag_CaretVisible, show && !IsReadOnly());
  mBlinkTime = 0;
  // Hold is only ever added: passing false does not cancel an earlier hold, which lasts until the
  // next blink.
  if (hold) SetFlag(kFlag_HoldBlink, true);
}

void TextEditor::OnFocusGained() {
  if (mpView) {
    mpView->SetSelectionTextColor(mFocusedText);
    mpView->SetSelectionBackgroundColor(mFocusedBackground);
  }
  // The caret's visibility is left alone; DrawCaret needs this flag as well before it draws.
  SetFlag(kFlag_Focused, true);
}

void TextEditor::OnFocusLost() {
  if (mpView) {
    mpView->SetSelectionTextColor(mUnfocusedText);
    mpView->SetSelectionBackgroundColor(mUnfocusedBackground);
  }
  // Both selection gestures end here, so a key or button released while another field has the
  // focus cannot leave caret moves extending the selection.
  mFlags &= UInt16(~(kFlag_Focused | kFlag_KeySelection | kFlag_MouseSelection));
}

void TextEditor::OnDocumentChanged(UInt32 reasons) {
  if (!mpView || !mpView->GetDocument()) return;
  // With either of these bits set the caret goes to the start of the text. For other changes it
  // moves only when it lies beyond the new end.
  if (reasons & 0x102) {
    if (!IsReadOnly() || IsSelectable()) SetCursorPos(0, IsSelectable());
  } else if (mCursor != kNoPosition && mCursor > mpView->GetDocument()->GetLength()) {
    SetCursorPos(mpView->GetDocument()->GetLength(), IsSelectable());
  }
}

}  // namespace Vyx
}  // namespace Ambrel
