// The text field of the script side: its binding and its creation for the
// timeline and for scripts.
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

TextFieldObject::TextFieldObject(Vyx::EditTextCharacterDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
                                 Vyx::DisplayObjectBase* parent, UInt32 characterId)
    : Vyx::TextField(def, resourceDef, root, parent, characterId), mBinding(this) {}

TextFieldObject::Binding::Binding(TextFieldObject* field) : InteractiveObjectBinding(field) {}

bool TextFieldObject::Binding::IsFocusable(UInt32 focusKind) { return focusKind != 2 || !GetField()->IsReadOnly(); }

bool TextFieldObject::Binding::IsTabEnabled() {
  Vyx::TextField* field = GetField();
  if (!field->IsVisible()) return false;
  const int explicitValue = GetExplicitTabEnabled();
  if (explicitValue >= 0) return explicitValue != 0;
  return field->GetTabIndex() > 0 || !field->IsReadOnly();
}

void TextFieldObject::Binding::SetStrongHold(bool strong) {
  Vyx::TextField* field = GetField();
  if (strong && !field->IsInAdvanceList()) {
    Vyx::DisplayObjectBase* parent = field->GetParent();
    DisplayObjectBinding* parentBinding = parent ? GetScriptBinding(parent) : nullptr;
    InteractiveObjectBinding* interactive = parentBinding ? parentBinding->AsInteractiveObject() : nullptr;
    Vyx::InteractiveObject* predecessor = interactive ? interactive->GetAdvanceListPredecessor(field) : nullptr;
    if (predecessor)
      field->InsertToAdvanceListAfter(predecessor);
    else
      field->AddToAdvanceList();
    field->UpdateAdvanceStatus();
  }
  InteractiveObjectBinding::SetStrongHold(strong);
}

bool TextFieldObject::Binding::HasStyleSheet() {
  Vyx::TextFieldStyleSheetHolder* holder = GetField()->GetStyleSheet();
  return holder && holder->HasStyleSheet();
}

Vyx::TextStyleSheet* TextFieldObject::Binding::GetStyleSheetData() {
  Vyx::TextFieldStyleSheetHolder* holder = GetField()->GetStyleSheet();
  return holder && holder->HasStyleSheet() ? holder->GetTextStyleSheet() : nullptr;
}

bool TextFieldObject::Binding::OnCharInput(Char32 ch, UInt32 controller) {
  const Char32 text[2] = {ch, 0};
  const SInt32 caret = GetField()->GetCaretIndex();
  return DispatchTextInput(caret < 0 ? 0 : UPInt(caret), 1, text, controller);
}

TextFieldObject* CreateTextFieldObject(Vyx::MovieImpl* movie, Vyx::EditTextCharacterDef* def,
                                       Vyx::MovieDef* resourceDef, ScriptRoot* root, Vyx::InteractiveObject* parent,
                                       UInt32 characterId) {
  TextFieldObject* field = new (movie->GetHeap()) TextFieldObject(def, resourceDef, root, parent, characterId);
  if (!field) return nullptr;
  if (!field->Init()) {
    field->ReleaseLocal();
    return nullptr;
  }
  return field;
}

TextFieldObject* CreateScriptTextField(ScriptRoot* root, Vyx::MovieImpl* movie, Vyx::InteractiveObject* parent) {
  Vyx::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
  Vyx::CharacterLookup lookup;
  if (!root || !def || !def->LookupCharacter(Vyx::kCharacterId_EmptyEditText, &lookup) || !lookup.pDefinition ||
      lookup.pDefinition->GetResourceTypeCode() != Vyx::kResourceType_EditTextDef)
    return nullptr;
  Vyx::MovieDef* resourceDef = lookup.pDefiningMovieDef ? lookup.pDefiningMovieDef : def;
  TextFieldObject* field = CreateTextFieldObject(movie, static_cast<Vyx::EditTextCharacterDef*>(lookup.pDefinition),
                                                 resourceDef, root, parent, Vyx::kCharacterId_EmptyEditText);
  if (!field) return nullptr;
  field->SetWidth(100);
  field->SetHeight(100);
  field->SetText("", true, true);
  field->SetSelection(0, 0);
  return field;
}

}  // namespace AS3
}  // namespace Ambrel
