// TextField - editing, focus and input: the editor, selection, caret and
// restrict, and the interactive object's focus, key, character, mouse and
// wheel handling, with the link styles that follow the pointer; the
// per-frame work (caret blink, text set again after font changes) and the
// input method's candidate-list font.
#include "movie/display/MovieAppHandler.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/display/TextField.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/FontResource.h"
#include "movie/load/TextKeyMap.h"
#include "text/FontHandle.h"
#include "text/FontResolver.h"
#include "text/TextClipboard.h"
#include "text/TextEditor.h"
#include "text/TextHighlighter.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Connects a text field to its view's editor and routes focus, key, character, pointer and wheel
// input there. The editor is made on demand, so callers accept a null one and properties fall back
// to the definition's flags. Gaining focus records the controller in mFocusController, and
// characters or commands from another controller are then swallowed. A key takes two steps:
// OnKeyEvent lets the binding see it and sets mKeyPending, then ApplyPendingKey feeds the editor.
// Deferred work is noted in mTextFlags and mIFlags, CheckAdvanceStatus reports it, and
// AdvanceFrame carries it out.
constexpr UInt32 kKey_Insert = 45;
constexpr UInt32 kModifierEventBit = 0x80;
constexpr UInt32 kFocusLost = 0;
constexpr char kCandidateListFontName[] = "$IMECandidateListFont";

// The movie's application handler (one reference), or null.
Ptr<MovieAppHandler> FindAppHandler(MovieImpl* movie) {
  if (!movie) return nullptr;
  return Ptr<MovieAppHandler>::Adopt(static_cast<MovieAppHandler*>(movie->GetState(kStateId_AppHandler)));
}

}  // namespace

// TextField - Editor

TextEditor* TextField::CreateEditor() {
  if (!mpView) return nullptr;
  // An existing editor is returned untouched. The definition's flags seed only a new one, so a
  // later SetReadOnly or SetSelectable isn't undone by another call to this method.
  TextEditor* editor = mpView->GetEditor();
  if (editor) return editor;
  editor = TextEditor::Create(GetHeap(), mpView.Get());
  if (!editor) return nullptr;
  editor->SetReadOnly((mpDef->Flags & EditTextCharacterDef::kFlag_ReadOnly) != 0);
  editor->SetSelectable((mpDef->Flags & EditTextCharacterDef::kFlag_Selectable) != 0);
  editor->SetRichClipboard((mTextFlags & kTF_RichClipboard) != 0);
  if (MovieImpl* movie = GetOwnMovie()) {
    // A registry answers the state filed under an id, so each is of its
    // id's class.
    Ptr<State> clipboard = Ptr<State>::Adopt(movie->GetState(kStateId_TextEditing));
    Ptr<State> keyMap = Ptr<State>::Adopt(movie->GetState(kStateId_TextKeyMap));
    editor->SetClipboard(static_cast<TextClipboard*>(clipboard.Get()));
    editor->SetKeyMap(static_cast<TextKeyMap*>(keyMap.Get()));
  }
  return editor;
}

TextEditor* TextField::GetEditor() const { return mpView ? mpView->GetEditor() : nullptr; }

bool TextField::IsReadOnly() const {
  // Once an editor exists its own state decides; before that the definition's flag answers.
  TextEditor* editor = GetEditor();
  return editor ? editor->IsReadOnly() : (mpDef->Flags & EditTextCharacterDef::kFlag_ReadOnly) != 0;
}

bool TextField::IsSelectable() const {
  TextEditor* editor = GetEditor();
  return editor ? editor->IsSelectable() : (mpDef->Flags & EditTextCharacterDef::kFlag_Selectable) != 0;
}

void TextField::SetReadOnly(bool on) {
  // Making the field editable needs an editor to hold that state, so one is created; turning
  // read-only on just updates an editor that is already there.
  TextEditor* editor = on ? GetEditor() : CreateEditor();
  if (editor) editor->SetReadOnly(on);
}

void TextField::SetSelectable(bool on) {
  // The mirror image of SetReadOnly: enabling selection creates the editor, disabling it doesn't.
  TextEditor* editor = on ? CreateEditor() : GetEditor();
  if (editor) editor->SetSelectable(on);
}

// TextField - Caret, selection and restrict

SInt32 TextField::GetCaretIndex() const {
  TextEditor* editor = GetEditor();
  // -1 stands for no caret: there is no editor, or the field can be neither edited nor selected.
  if (!editor || (IsReadOnly() && !IsSelectable())) return -1;
  const UPInt caret = editor->GetCursorPos();
  // A position above 0x7FFFFFFF doesn't fit the signed result, so it is reported as -1 too.
  return caret > UPInt(0x7FFFFFFF) ? -1 : SInt32(caret);
}

UPInt TextField::GetSelectionBeginIndex() const {
  if (!GetEditor()) return 0;
  // The view's start and end may come in either order, so the smaller one is the beginning: with
  // start 9 and end 4 this returns 4, and GetSelectionEndIndex returns 9.
  const UPInt a = mpView->GetSelectionStart(), b = mpView->GetSelectionEnd();
  return a < b ? a : b;
}

UPInt TextField::GetSelectionEndIndex() const {
  if (!GetEditor()) return 0;
  const UPInt a = mpView->GetSelectionStart(), b = mpView->GetSelectionEnd();
  return a < b ? b : a;
}

void TextField::SetSelection(SPInt a, SPInt b) {
  TextEditor* editor = CreateEditor();
  if (!editor || !mpView->GetDocument()) return;
  const SPInt length = SPInt(mpView->GetDocument()->GetLength());
  // Both ends are clamped to 0..length while still signed, so negative input is caught before the
  // cast to UPInt. In a text of 10 characters (-5, 99) becomes (0, 10). The two aren't sorted;
  // their order reaches the editor as given.
  a = a < 0 ? 0 : (a > length ? length : a);
  b = b < 0 ? 0 : (b > length ? length : b);
  editor->SetSelection(UPInt(a), UPInt(b));
  MarkTextDirty();
}

void TextField::ReplaceSelectedText(const Char32* text, SPInt count) {
  TextEditor* editor = GetEditor();
  if (!editor) return;
  const UPInt begin = GetSelectionBeginIndex(), end = GetSelectionEndIndex();
  // With nothing selected the call does nothing, so it can't be used to insert at the caret.
  if (begin == end) return;
  // The inserted length is measured from the document instead of being taken from count, so it
  // reflects what was really stored. Replacing 2..5 in a text of 10 with 4 characters gives
  // removed 3, after 11 and inserted 11 + 3 - 10 = 4, which puts the caret at 6.
  const SInt64 before = mpView->GetDocument() ? SInt64(mpView->GetDocument()->GetLength()) : 0;
  const SInt64 removed =
      SInt64(end < UPInt(before) ? end : UPInt(before)) - SInt64(begin < UPInt(before) ? begin : UPInt(before));
  ReplaceText(text, begin, end, count);
  // The caret follows the inserted text, as after typing.
  const SInt64 after = mpView->GetDocument() ? SInt64(mpView->GetDocument()->GetLength()) : 0;
  const SInt64 inserted = after + removed - before;
  // ReplaceText dispatches a change to the binding, so the editor is fetched again before use. A
  // negative difference counts as nothing inserted.
  if ((editor = GetEditor())) editor->SetCursorPos(begin + UPInt(inserted > 0 ? inserted : 0), false);
  MarkTextDirty();
}

bool TextField::SetRestrict(const char* pattern, UPInt size) {
  TextEditor* editor = CreateEditor();
  return editor && editor->SetRestrict(pattern, size);
}

void TextField::ClearRestrict() {
  if (TextEditor* editor = GetEditor()) editor->ClearRestrict();
}

const String* TextField::GetRestrict() const {
  TextEditor* editor = GetEditor();
  return editor ? editor->GetRestrict() : nullptr;
}

// TextField - Input method

void TextField::GetIMECandidateListFont(Sprite* candidateList) {
  // Looks up the font used at the caret through the parent's fonts and gives it to the candidate
  // list under the reserved name. If a piece is missing along the way, the list's font stays as it
  // was.
  if (!candidateList || !mpView || !mpView->GetDocument()) return;
  FontResolver* listFonts = candidateList->GetFontManager();
  FontResolver* fonts = mpParent ? mpParent->GetFontManager() : nullptr;
  if (!listFonts || !fonts) return;
  TextEditor* editor = GetEditor();
  CharFormat* format = nullptr;
  ParaFormat* para = nullptr;
  mpView->GetDocument()->GetFormatsAt(editor ? editor->GetCursorPos() : UPInt(-1), &format, &para);
  if (!format) return;
  UInt32 flags = 0;
  if (format->IsBold()) flags |= FF_Bold;
  if (format->IsItalic()) flags |= FF_Italic;
  Ptr<FontHandle> found =
      Ptr<FontHandle>::Adopt(fonts->FindFont(format->GetFontName().ToCStr(), flags, false, nullptr));
  if (!found) return;
  // The list's lookups of the reserved name find this handle first; the
  // handle keeps the name only when the face is named otherwise.
  Ptr<FontHandle> handle = Ptr<FontHandle>::Adopt(new (GetHeap()) FontHandle(
      nullptr, found->GetFace(), found->GetHandleFlags(), kCandidateListFontName, 1.0f, found->GetBinding()));
  candidateList->SetResolverFont(handle.Get());
}

bool TextField::AcceptsIMEInput() const {
  // Password entry is refused by either the field's own flag or the view's option. The view can be
  // used on the next line without a test because GetEditor returned an editor, which it does only
  // when there is a view.
  if (WasStaticText() || !GetEditor() || IsReadOnly() || (mTextFlags & (kTF_IMEDisabled | kTF_Password))) return false;
  return !mpView->HasOption(TextView::kOpt_Password);
}

bool TextField::ShowIMEComposition(IMEComposition* composition) {
  TextEditor* editor = GetEditor();
  if (!editor) return false;
  editor->SetComposition(composition);
  // The caret sits inside the composition: it shows at once and stays.
  editor->ShowCaret(true, true);
  MarkTextDirty();
  return true;
}

bool TextField::CommitIMEText(const Char32* text, UPInt length) {
  TextEditor* editor = GetEditor();
  // An editor alone isn't enough: a read-only or password field has one too and must not take
  // committed text.
  if (!editor || !AcceptsIMEInput()) return false;
  // The listener may take the field off the display list.
  Ptr<TextField> hold(this);
  const bool changed = editor->InsertText(text, length);
  if (changed) MarkTextDirty();
  return changed;
}

bool TextField::GetIMECaretBounds(Render::RectF* stageOut) {
  TextEditor* editor = GetEditor();
  Render::RectF box;
  if (!editor) return false;
  // The lines as shown now, composition included.
  mpView->Format();
  // stageOut is written only on success, so the caller must look at the result before reading it.
  if (!editor->GetCaretBox(&box)) return false;
  *stageOut = GetWorldMatrix().TransformRectBounds(box);
  return true;
}

// TextField - Focus

bool TextField::CheckFocusGroup(MovieImpl* movie, UInt32 controller) {
  if (WasStaticText()) return false;
  // -1 means that no controller holds the field. While one does, others are turned away here
  // before the base class is asked.
  if (mFocusController != -1 && mFocusController != SInt32(controller)) return false;
  return InteractiveObject::CheckFocusGroup(movie, controller);
}

bool TextField::IsFocusAllowed(MovieImpl* movie, UInt32 controller) {
  if (WasStaticText()) return false;
  if (mFocusController != -1 && mFocusController != SInt32(controller)) return false;
  return InteractiveObject::IsFocusAllowed(movie, controller);
}

bool TextField::IsTabEnabled() {
  if (WasStaticText() || !IsVisible() || IsReadOnly()) return false;
  // Three cases: all bits of the mask set means enabled, only some of them means disabled, and
  // none means unset. When unset the binding decides, and without a binding the field can be
  // tabbed to.
  const UInt32 tab = mIFlags & kIOFlag_TabEnabledMask;
  if (tab) return tab == kIOFlag_TabEnabledMask;
  DisplayObjectBinding* binding = GetBinding();
  return binding ? binding->IsTabEnabled() : true;
}

bool TextField::IsFocusRectEnabled() { return false; }

bool TextField::IsFocusEnabled(UInt32 mode) {
  // Without a binding the answer is no. OnFocus relies on this for fields that can be neither
  // edited nor selected.
  DisplayObjectBinding* binding = GetBinding();
  return binding && binding->IsFocusEnabled(mode);
}

void TextField::OnFocus(UInt32 mode, InteractiveObject* other, UInt32 controller, UInt32 reason) {
  // Works in stages: selection, editor and host for selectable fields; then an early exit for
  // fields that can be neither edited nor selected; then the caret, the base class's notification
  // and the advance list.
  MovieImpl* movie = GetOwnMovie();
  const bool gained = mode != kFocusLost;
  if (!WasStaticText() && IsSelectable()) {
    if (!gained) {
      // Releasing the field lets a different controller pass CheckFocusGroup and IsFocusAllowed
      // again.
      mFocusController = -1;
      if (TextEditor* editor = GetEditor()) {
        if (!(mTextFlags & kTF_AlwaysShowSelection)) {
          // The selection stays; only its highlight goes.
          HighlightDesc* selection = mpView->GetSelectionHighlight();
          if (selection && selection->Length) {
            selection->Length = 0;
            mpView->InvalidateHighlights();
          }
        }
        editor->OnFocusLost();
        MarkTextDirty();
        if (Ptr<MovieAppHandler> handler = FindAppHandler(movie)) handler->OnFocusLost();
      }
    } else {
      // Focus that arrives by keyboard selects the whole text. SetSelection creates a missing
      // editor, so the GetEditor below then finds one.
      if (reason == MovieImpl::kFocusReason_Keyboard && !(mTextFlags & kTF_NoSelectOnFocus) && mpView->GetDocument())
        SetSelection(0, SPInt(mpView->GetDocument()->GetLength()));
      mFocusController = SInt32(controller);
      if (TextEditor* editor = GetEditor()) {
        editor->OnFocusGained();
        MarkTextDirty();
        // Only an editable field asks the host for typed text.
        Ptr<MovieAppHandler> handler = editor->IsReadOnly() ? nullptr : FindAppHandler(movie);
        if (handler) {
          Render::RectF r;
          GetBounds(&r, GetWorldMatrix());
          // The host gets the bounds divided by 20, the same factor ProcessImageTags uses between
          // image pixels and text units; an edge at 400 is passed as 20.
          const float bounds[4] = {r.x1 * 0.05f, r.y1 * 0.05f, r.x2 * 0.05f, r.y2 * 0.05f};
          handler->OnFocusGained(mpView->HasOption(TextView::kOpt_Multiline), bounds);
        }
      }
    }
  }
  // Such a field has no caret to care for. Gaining focus is passed on only if the binding allows
  // focus in this mode, while losing it is passed on regardless.
  if (IsReadOnly() && !IsSelectable()) {
    if (gained && !IsFocusEnabled(mode)) return;
    InteractiveObject::OnFocus(mode, other, controller, reason);
    return;
  }
  TextEditor* editor = GetEditor();
  const bool editable = editor && !editor->IsReadOnly();
  if (editable) {
    // The blink restarts from now: the editor's clock stood still while
    // the field had no focus.
    if (gained && movie) editor->Advance(double(movie->GetElapsedMicroseconds()) * 1e-6);
    editor->ShowCaret(gained, false);
    MarkTextDirty();
  }
  // The binding's handler may take the field off the display list.
  Ptr<TextField> hold(this);
  InteractiveObject::OnFocus(mode, other, controller, reason);
  // Fetched again, since the handler that just ran may have changed the editor or its read-only
  // state.
  editor = GetEditor();
  if (editor && !editor->IsReadOnly()) {
    // The pending flag makes CheckAdvanceStatus report work until AdvanceFrame clears it, even
    // when the field has just lost focus.
    mTextFlags |= kTF_StatePending;
    if (!IsInAdvanceList()) AddToAdvanceList();
    UpdateAdvanceStatus();
  }
}

bool TextField::OnFocusLost(InteractiveObject* newFocus, UInt32 controller, UInt32 reason) {
  // Losing focus is never refused here; the casts only mark the parameters as unused.
  return (void)newFocus, (void)controller, (void)reason, true;
}

// TextField - Keys and characters

bool TextField::OnKeyEvent(const CoreEvent& event, UInt32* keyStateMask) {
  // Cleared first, so a key that is refused below can't leave an earlier key's mark for
  // ApplyPendingKey.
  mKeyPending = false;
  if (WasStaticText()) return false;
  MovieImpl* movie = GetOwnMovie();
  if (!movie) return true;
  const UInt32 controller = event.PointerIndex;
  // One bit per focus group: group 2 gives the mask 4. A bit already set means the group's key has
  // been taken, so this field declines it.
  const UInt32 groupBit = 1u << movie->GetControllerFocusGroup(controller);
  if ((*keyStateMask & groupBit) || movie->GetFocusedObject(controller) != this) return false;
  // Held: the binding's key handler may unload the field.
  Ptr<TextField> hold(this);
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnEvent(event);
  // Tested after the binding's handler has run, because the handler may have removed the editor.
  // The key itself isn't applied until ApplyPendingKey.
  mKeyPending = GetEditor() != nullptr;
  *keyStateMask |= groupBit;
  return true;
}

void TextField::ApplyPendingKey(const CoreEvent& event) {
  if (!mKeyPending) return;
  // Reset before the editor acts, so one accepted OnKeyEvent feeds the editor at most one key.
  mKeyPending = false;
  TextEditor* editor = GetEditor();
  if (!editor || (IsReadOnly() && !IsSelectable())) return;
  Ptr<TextField> hold(this);
  const UInt32 modifiers = UInt32(event.Flags) | kModifierEventBit;
  if (event.Id == kEvent_KeyDown) {
    editor->OnKeyDown(event.KeyCode, modifiers);
    // Insert switches overwrite mode on the way down only, after the editor has had the key; the
    // key-up leaves the mode alone.
    if (event.KeyCode == kKey_Insert) editor->ToggleOverwrite();
  } else if (event.Id == kEvent_KeyUp) {
    editor->OnKeyUp(event.KeyCode, modifiers);
  }
}

bool TextField::OnCharEvent(UInt32 character, UInt32 controller) {
  if (WasStaticText()) return false;
  TextEditor* editor = GetEditor();
  // True means the character is used up, not that it was typed. A field without an editor swallows
  // it, as does one focused by another controller; only static text lets it pass.
  if (!GetOwnMovie() || !editor || (IsReadOnly() && !IsSelectable())) return true;
  if (SInt32(controller) != mFocusController) return true;
  // Control characters type nothing, so scripts hear of no text input:
  // Escape, Backspace, Tab and Delete come as characters too, and so does
  // Enter, which only a multiline field takes.
  const bool typed =
      character == 13 ? mpView->HasOption(TextView::kOpt_Multiline) : character >= 32 && character != 127;
  if (!typed) return true;
  Ptr<TextField> hold(this);
  TextFieldBinding* binding = GetTextFieldBinding();
  // A false from the script's handler vetoes the character, which still counts as handled.
  if (binding && !binding->OnCharInput(Char32(character), controller)) return true;
  // The script's handler may have replaced the editor.
  if ((editor = GetEditor())) editor->OnChar(Char32(character));
  return true;
}

bool TextField::OnTextCommand(UInt32 action, bool extendSelection, UInt32 controller) {
  // The same gate as in OnCharEvent, but the binding isn't asked before the command runs.
  if (WasStaticText()) return false;
  TextEditor* editor = GetEditor();
  if (!GetOwnMovie() || !editor || (IsReadOnly() && !IsSelectable())) return true;
  if (SInt32(controller) != mFocusController) return true;
  Ptr<TextField> hold(this);
  editor->RunCommand(action, extendSelection);
  return true;
}

// TextField - Mouse and wheel

bool TextField::OnMouseWheel(SInt32 delta) {
  if (!(mTextFlags & kTF_MouseWheel) || !mpView) return false;
  const SInt64 line = SInt64(mpView->GetVScroll()) - delta;
  const UInt32 maxLine = mpView->GetMaxVScroll();
  mpView->SetVScroll(line < 0 ? 0 : (line > SInt64(maxLine) ? maxLine : UInt32(line)));
  MarkTextDirty();
  return true;
}

bool TextField::PropagateMouseEvent(const CoreEvent& event) {
  MovieImpl* movie = GetOwnMovie();
  if (!movie || WasStaticText() || !mpView) return false;
  const UInt32 controller = event.PointerIndex;
  if (event.Id == kEvent_MouseMove) DoMouseDrag(controller);
  // Held: link notifications and the binding may unload the field.
  Ptr<TextField> hold(this);
  MouseState* pointer = movie->GetMouseStateRecord(controller);
  const bool onTop = pointer && pointer->GetTopmostEntity() == this;
  TextDocument* document = mpView->GetDocument();
  const bool htmlLinks =
      (mTextFlags & kTF_Html) && document && (document->GetFlags() & TextDocument::kFlag_HasLinks) != 0;
  // Link styles need a script style sheet, its holder and a state slot for this controller.
  // Without them, links in HTML text still affect the cursor through htmlLinks.
  const bool linksActive =
      htmlLinks && HasScriptStyleSheet() && mpStyleSheet && controller < TextFieldStyleSheetHolder::kLinkStateCount;
  bool changed = false;
  // Event 1 clears the controller's press and event 3 its hover, so afterwards it holds no link.
  // The call stands left of || because an earlier change would otherwise skip it.
  auto leaveLink = [&]() {
    changed = UpdateLinkState(1, controller, 0, 0) || changed;
    changed = UpdateLinkState(3, controller, 0, 0) || changed;
  };
  TextEditor* editor = GetEditor();
  const bool dragging = editor && editor->HasFlag(TextEditor::kFlag_MouseSelection);
  bool handle = true;
  if (!onTop || event.Id == kEvent_RollOut) {
    if (linksActive) leaveLink();
    // A pointer that has left the field is still followed while it drags a selection, so the
    // selection can grow beyond the edge.
    if (!onTop && !dragging) handle = false;
  }
  // This return skips the binding as well, whereas an event with handle already false still
  // reaches the broadcast at the end.
  if (handle && !IsVisible()) return false;
  if (handle && pointer) {
    const Render::PointF local = InverseTransform(GetWorldMatrix(), pointer->GetPosition());
    const bool buttonDown = (pointer->GetButtons() & 1) != 0;
    UPInt linkStart = 0, linkLength = 0;
    Render::PointF linkPoint;
    switch (event.Id) {
      case kEvent_MouseMove: {
        if (editor) editor->OnMouseMove(local.x, local.y);
        bool over = false;
        if (linksActive) {
          over = GetLinkAtPointer(controller, &linkPoint, &linkStart, &linkLength);
          if (over) {
            const TextLinkState& state = mpStyleSheet->States[controller];
            // Link counts from 1 and 0 means none, so Link 3 is Links[2]. The size test covers an
            // index that no longer fits the table. Comparing start offsets catches a pointer that
            // jumps straight from one link to the next with no plain text between.
            const UPInt current = state.Link;
            if (current && current <= mpStyleSheet->Links.GetSize() &&
                mpStyleSheet->Links[current - 1].First != linkStart)
              leaveLink();
            // Moving onto a link with the button held acts as a press (0), otherwise as a roll
            // over (2).
            changed = UpdateLinkState(buttonDown ? 0 : 2, controller, linkStart, linkLength) || changed;
          } else {
            leaveLink();
          }
        } else if (htmlLinks) {
          const Render::RectF& r = mpView->GetViewRect();
          over = mpView->IsUrlAtPoint(local.x - r.x1, local.y - r.y1, nullptr, nullptr);
        } else if (mTextFlags & kTF_OverLink) {
          // Reached when an earlier move left the flag set but the text has no links now; the old
          // hover is ended.
          changed = UpdateLinkState(3, controller, 0, 0) || changed;
        }
        const bool wasOver = (mTextFlags & kTF_OverLink) != 0;
        if (over)
          mTextFlags |= kTF_OverLink;
        else
          mTextFlags &= ~UInt32(kTF_OverLink);
        // wasOver is included so that the cursor is also refreshed on the first move after the
        // links have gone.
        if (linksActive || htmlLinks || wasOver) movie->UpdateCursorType(controller, GetCursorType());
        break;
      }
      case kEvent_MouseDown:
        if (linksActive && buttonDown && GetLinkAtPointer(controller, &linkPoint, &linkStart, &linkLength))
          changed = UpdateLinkState(0, controller, linkStart, linkLength) || changed;
        if ((editor = GetEditor())) {
          editor->OnMouseDown(local.x, local.y, pointer->GetButtons(), UInt32(movie->GetTimer()));
          // A press may start a mouse selection, which CheckAdvanceStatus counts as work even in a
          // read-only field.
          UpdateAdvanceStatus();
        }
        break;
      case kEvent_MouseUp:
      case kEvent_ReleaseOutside:
        if (linksActive) {
          if (!buttonDown && GetLinkAtPointer(controller, &linkPoint, &linkStart, &linkLength))
            changed = UpdateLinkState(1, controller, linkStart, linkLength) || changed;
          // Runs wherever the pointer is, so a press that was dragged off its link ends too. If
          // the call above already ended it, this one finds no active press and returns false.
          changed = UpdateLinkState(1, controller, 0, 0) || changed;
        }
        if ((editor = GetEditor())) {
          editor->OnMouseUp(local.x, local.y, pointer->GetButtons());
          UpdateAdvanceStatus();
        }
        break;
      default:
        break;
    }
  }
  if (changed) {
    if (TextFieldBinding* binding = GetTextFieldBinding()) binding->OnTextLayoutChanged();
    MarkTextDirty();
  }
  // A script side that sends each pointer event to its object hears it
  // there (OnMouseEvent), not from this broadcast.
  DisplayObjectBinding* binding = GetBinding();
  return (!binding || binding->HearsMouseBroadcast()) && OnEvent(event);
}

UInt32 TextField::OnMouseEvent(const CoreEvent& event) {
  if (WasStaticText()) return 0;
  // The editor and the link styles heard the event from the movie's
  // broadcast already (PropagateMouseEvent); handing it to them again would
  // count one press twice (a double click).
  if (TextFieldBinding* binding = GetTextFieldBinding()) return binding->OnTextFieldEvent(event) ? 1 : 0;
  return OnEvent(event) ? 1 : 0;
}

UInt32 TextField::GetCursorType() {
  // The flag kept by PropagateMouseEvent is tested first, so a link inside selectable text gets
  // the link's cursor.
  if (mTextFlags & kTF_OverLink) return 1;
  if (IsSelectable()) return 2;
  return InteractiveObject::GetCursorType();
}

// TextField - Advance

SInt32 TextField::CheckAdvanceStatus(bool inList) {
  MovieImpl* movie = GetOwnMovie();
  TextEditor* editor = GetEditor();
  // The result is 1 to ask for advancing, -1 to leave the list and 0 for no change. A visible,
  // editable field with focus gives 1 outside the list and 0 inside it; once focus is gone and
  // nothing is pending it gives -1.
  bool needsWork = !HasIFlags(kIOFlag_NoAdvanceMask) && !IsMarkedForRemoval() && !WasStaticText();
  if (needsWork) {
    const bool pending = (mTextFlags & (kTF_StatePending | kTF_NotifyFrame)) != 0;
    const bool editing = IsVisible() && editor &&
                         ((!editor->IsReadOnly() && movie && movie->IsFocused(this)) ||
                          editor->HasFlag(TextEditor::kFlag_MouseSelection));
    needsWork = pending || editing;
  }
  if (needsWork && !inList) return 1;
  if (mpStyleSheet && HasScriptStyleSheet()) {
    // A waiting style sheet change returns 1 even when needsWork was turned off above, for example
    // for static text.
    const UInt32 state = mpStyleSheet->GetChangeState();
    if (state == TextFieldStyleSheetHolder::kChange_Pending || state == TextFieldStyleSheetHolder::kChange_Reapply)
      return 1;
  }
  if (needsWork) return 0;
  return inList ? -1 : 0;
}

void TextField::SetStateChangeFlags(UInt32 mask) {
  mTextFlags |= kTF_StatePending;
  // The low four bits of mask replace the earlier ones instead of adding to them: 0x13 is stored
  // as 3.
  mIFlags = (mIFlags & ~UInt32(kIOFlag_StateChangeMask)) | ((mask & 0xF) << kIOFlag_StateChangeShift) |
            kIOFlag_AdvanceEveryStep;
  if (!IsInAdvanceList()) AddToAdvanceList();
  UpdateAdvanceStatus();
}

void TextField::AdvanceFrame(bool nextFrame, float position) {
  (void)position;
  if (!mpView) return;
  MovieImpl* movie = GetOwnMovie();
  // Held: a script's change handler may remove the field.
  Ptr<TextField> hold(this);
  // Read up front, because the bits are cleared further down in this same call.
  const UInt32 mask = GetStateChangeFlags();
  const bool fontsChanged = movie && (movie->GetFlags2() & MovieImpl::kFlag2_FontsChanged);
  bool textSet = false;
  if (mask || fontsChanged) {
    mIFlags &= ~UInt32(kIOFlag_AdvanceEveryStep);
    mpView->Invalidate(TextView::kReason_Replaced);
    // SetText ignores text equal to the stored one, and this flag gets the same string past that
    // test. It is set even if only the fonts changed, so the next SetText goes through whatever it
    // is given.
    mTextFlags |= kTF_ForceSetText;
    if (mask & FontStates::kChanged_TextState) {
      const String text = mText;
      SetText(text.ToCStr(), (mTextFlags & kTF_SetAsHtml) != 0, true);
      textSet = true;
    }
  }
  mIFlags &= ~UInt32(kIOFlag_StateChangeMask);
  if (mTextFlags & kTF_StatePending) {
    mTextFlags &= ~UInt32(kTF_StatePending);
    UpdateAdvanceStatus();
  }
  if (mpStyleSheet && HasScriptStyleSheet()) {
    const UInt32 state = mpStyleSheet->GetChangeState();
    if (state == TextFieldStyleSheetHolder::kChange_Done || state == TextFieldStyleSheetHolder::kChange_Reapply) {
      // Reset before the text is set again, so a new change raised by a handler during SetText
      // isn't overwritten. The text is set at most once per call, which textSet guards.
      mpStyleSheet->SetChangeState(TextFieldStyleSheetHolder::kChange_None);
      UpdateAdvanceStatus();
      if (state == TextFieldStyleSheetHolder::kChange_Reapply && !textSet) {
        mTextFlags |= kTF_ForceSetText;
        const String text = mText;
        SetText(text.ToCStr(), (mTextFlags & kTF_SetAsHtml) != 0, true);
      }
    }
  }
  if (nextFrame) {
    if (mTextFlags & kTF_NotifyFrame) {
      if (TextFieldBinding* binding = GetTextFieldBinding()) binding->OnTextFieldFrame();
    }
    mTextFlags |= kTF_LastAdvanceFlag;
  } else {
    mTextFlags &= ~UInt32(kTF_LastAdvanceFlag);
  }
  // Fetched this late because the handlers above may have replaced the editor. Its clock runs only
  // with focus or during a mouse selection, which is why OnFocus advances it on gaining focus.
  TextEditor* editor = GetEditor();
  if (editor && movie && (movie->IsFocused(this) || editor->HasFlag(TextEditor::kFlag_MouseSelection)))
    editor->Advance(double(movie->GetElapsedMicroseconds()) * 1e-6);
  // The flag is still set only if the text was invalidated without being set again, and the field
  // then has to be marked here.
  if (mTextFlags & kTF_ForceSetText) MarkTextDirty();
}

}  // namespace Vyx
}  // namespace Ambrel
