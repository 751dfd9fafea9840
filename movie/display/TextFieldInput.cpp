// TextField - editing, focus and input: the editor, selection, caret and
// restrict, and the interactive object's focus, key, character, mouse and
// wheel handling.
#include "movie/display/MovieImpl.h"
#include "movie/display/TextField.h"
#include "movie/load/EditTextDef.h"
#include "text/TextEditor.h"

namespace Ambrel {
namespace Vyx {

TextEditor* TextField::CreateEditor() {
  if (!mpView) return nullptr;
  TextEditor* editor = mpView->GetEditor();
  if (editor) return editor;
  editor = TextEditor::Create(GetHeap(), mpView.Get());
  if (!editor) return nullptr;
  editor->SetReadOnly((mpDef->Flags & EditTextCharacterDef::kFlag_ReadOnly) != 0);
  editor->SetSelectable((mpDef->Flags & EditTextCharacterDef::kFlag_Selectable) != 0);
  editor->SetRichClipboard((mTextFlags & kTF_RichClipboard) != 0);
  return editor;
}

TextEditor* TextField::GetEditor() const { return mpView ? mpView->GetEditor() : nullptr; }

bool TextField::IsReadOnly() const {
  TextEditor* editor = GetEditor();
  return editor ? editor->IsReadOnly() : (mpDef->Flags & EditTextCharacterDef::kFlag_ReadOnly) != 0;
}

bool TextField::IsSelectable() const {
  TextEditor* editor = GetEditor();
  return editor ? editor->IsSelectable() : (mpDef->Flags & EditTextCharacterDef::kFlag_Selectable) != 0;
}

void TextField::SetReadOnly(bool on) {
  TextEditor* editor = on ? GetEditor() : CreateEditor();
  if (editor) editor->SetReadOnly(on);
}

void TextField::SetSelectable(bool on) {
  TextEditor* editor = on ? CreateEditor() : GetEditor();
  if (editor) editor->SetSelectable(on);
}

SInt32 TextField::GetCaretIndex() const {
  TextEditor* editor = GetEditor();
  if (!editor || (IsReadOnly() && !IsSelectable())) return -1;
  return SInt32(editor->GetCursorPos());
}

UPInt TextField::GetSelectionBeginIndex() const {
  if (!GetEditor()) return 0;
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
  if (!editor) return;
  const SPInt length = SPInt(mpView->GetDocument()->GetLength());
  a = a < 0 ? 0 : (a > length ? length : a);
  b = b < 0 ? 0 : (b > length ? length : b);
  editor->SetSelection(UPInt(a), UPInt(b));
  MarkTextDirty();
}

void TextField::ReplaceSelectedText(const Char32* text, SPInt count) {
  if (!GetEditor()) return;
  const UPInt begin = GetSelectionBeginIndex(), end = GetSelectionEndIndex();
  if (begin == end) return;
  ReplaceText(text, begin, end, count);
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

void TextField::GetIMECandidateListFont(Sprite* candidateList) { (void)candidateList; }

bool TextField::CheckFocusGroup(MovieImpl* movie, UInt32 controller) {
  if (WasStaticText()) return false;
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
  return InteractiveObject::IsTabEnabled();
}

bool TextField::IsFocusRectEnabled() { return false; }

bool TextField::IsFocusEnabled(UInt32 mode) { return InteractiveObject::IsFocusEnabled(mode); }

void TextField::OnFocus(UInt32 mode, InteractiveObject* other, UInt32 controller, UInt32 reason) {
  InteractiveObject::OnFocus(mode, other, controller, reason);
}

bool TextField::OnFocusLost(InteractiveObject* newFocus, UInt32 controller, UInt32 reason) {
  return (void)newFocus, (void)controller, (void)reason, true;
}

bool TextField::OnKeyEvent(const CoreEvent& event, UInt32* keyStateMask) {
  if (WasStaticText()) return false;
  return InteractiveObject::OnKeyEvent(event, keyStateMask);
}

bool TextField::OnCharEvent(UInt32 character, UInt32 controller) {
  if (WasStaticText()) return false;
  TextEditor* editor = GetEditor();
  if (!editor || (IsReadOnly() && !IsSelectable()) || SInt32(controller) != mFocusController) return true;
  editor->OnChar(Char32(character));
  return true;
}

bool TextField::OnMouseWheel(SInt32 delta) {
  if (!(mTextFlags & kTF_MouseWheel) || !mpView) return false;
  const SInt64 line = SInt64(mpView->GetVScroll()) - delta;
  const UInt32 maxLine = mpView->GetMaxVScroll();
  mpView->SetVScroll(line < 0 ? 0 : (line > SInt64(maxLine) ? maxLine : UInt32(line)));
  MarkTextDirty();
  return true;
}

bool TextField::PropagateMouseEvent(const CoreEvent& event) { return OnEvent(event); }

UInt32 TextField::OnMouseEvent(const CoreEvent& event) {
  if (WasStaticText()) return 0;
  PropagateMouseEvent(event);
  TextFieldBinding* binding = GetTextFieldBinding();
  return binding && binding->OnTextFieldEvent(event) ? 1 : 0;
}

SInt32 TextField::CheckAdvanceStatus(bool inList) { return (void)inList, 0; }

UInt32 TextField::GetCursorType() {
  if (mTextFlags & kTF_OverLink) return 1;
  if (IsSelectable()) return 2;
  return InteractiveObject::GetCursorType();
}

void TextField::SetStateChangeFlags(UInt32 mask) { InteractiveObject::SetStateChangeFlags(mask); }

void TextField::AdvanceFrame(bool nextFrame, float position) {
  (void)position;
  if (nextFrame) mTextFlags = (mTextFlags & ~UInt32(kTF_LastAdvanceFlag)) | kTF_LastAdvanceFlag;
  if (mTextFlags & kTF_ForceSetText) MarkTextDirty();
}

}  // namespace Vyx
}  // namespace Ambrel
