// The text field of the script side: its binding and its creation for the
// timeline and for scripts.
#include "as3/root/LibraryServices.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "text/TextDocument.h"

namespace Ambrel {
namespace AS3 {

// Gives a text field its script-side behaviour and builds such fields for the timeline and for
// scripts. Typed characters, link hovers and clicks on "event:" links each become an event type
// plus a text and pass through DispatchTextEvent, which builds the script event object and tells
// whether the default action may go on. Hovers and clicks both find their URL through LinkAt. A
// script's field goes through the same creation function as a timeline field, so Init has run on
// both before a caller sees them.
TextFieldObject::TextFieldObject(Vyx::EditTextCharacterDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
                                 Vyx::DisplayObjectBase* parent, UInt32 characterId)
    : Vyx::TextField(def, resourceDef, root, parent, characterId), mBinding(this) {}

TextFieldObject::Binding::Binding(TextFieldObject* field) : InteractiveObjectBinding(field) {}

bool TextFieldObject::Binding::IsFocusable(UInt32 focusKind) { return focusKind != 2 || !GetField()->IsReadOnly(); }

bool TextFieldObject::Binding::IsTabEnabled() {
  Vyx::TextField* field = GetField();
  if (!field->IsVisible()) return false;
  // A negative value means no explicit tabEnabled. A visible read-only field then depends on its
  // tabIndex: 0 gives false, 3 gives true.
  const int explicitValue = GetExplicitTabEnabled();
  if (explicitValue >= 0) return explicitValue != 0;
  return field->GetTabIndex() > 0 || !field->IsReadOnly();
}

void TextFieldObject::Binding::SetStrongHold(bool strong) {
  Vyx::TextField* field = GetField();
  // The list check keeps a repeated strong hold from linking the field a second time.
  if (strong && !field->IsInAdvanceList()) {
    Vyx::DisplayObjectBase* parent = field->GetParent();
    DisplayObjectBinding* parentBinding = parent ? GetScriptBinding(parent) : nullptr;
    InteractiveObjectBinding* interactive = parentBinding ? parentBinding->AsInteractiveObject() : nullptr;
    Vyx::InteractiveObject* predecessor = interactive ? interactive->GetAdvanceListPredecessor(field) : nullptr;
    // A missing parent, binding or predecessor costs only the position: the field still joins the
    // list.
    if (predecessor)
      field->InsertToAdvanceListAfter(predecessor);
    else
      field->AddToAdvanceList();
    field->UpdateAdvanceStatus();
  }
  // Runs for a weak hold too; on a strong one the field is already in the advance list by now.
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

bool TextFieldObject::Binding::DispatchTextEvent(const char* type, bool cancelable, const char* text, UPInt size,
                                                 UInt32 controller, bool extendedOnly) {
  ScriptObject* object = GetScriptObject();
  MovieVirtualMachine* vm = GetVM() ? static_cast<MovieVirtualMachine*>(GetVM()) : nullptr;
  const LibraryServices* library = vm ? GetLibrary() : nullptr;
  // True stands for "not prevented", so when no event can be sent the caller's default action
  // still goes on.
  if (!object || !library || !library->IsEventDispatcher(object) || vm->IsExceptionPending()) return true;
  ClassObject* eventClass =
      vm->AreExtensionsEnabled() ? vm->GetLibraryClass(MovieVirtualMachine::kLib_TextEventEx) : nullptr;
  const bool extended = eventClass != nullptr;
  // Without the extension class such an event is dropped; it never falls back to the plain
  // TextEvent.
  if (!eventClass && extendedOnly) return true;
  if (!eventClass) eventClass = vm->GetLibraryClass(MovieVirtualMachine::kLib_TextEvent);
  if (!eventClass) return true;
  // The constructor and the listeners run script code that may drop other references to the
  // object, so one is held until the return.
  GcRef<ScriptObject> hold(object);
  ScriptStringManager* strings = vm->GetStringManager();
  ScriptStringNode* node = strings ? strings->CreateNode(text, size) : nullptr;
  if (!node) return true;
  ScriptString textString(node);
  // textString holds its own reference, so the one from CreateNode is given back here.
  node->DropRef();
  // type, bubbles, cancelable; the text through its setter.
  CountedValue args[3];
  args[0].AssignString(vm->Intern(type));
  args[1].SetBool(true);
  args[2].SetBool(cancelable);
  bool notPrevented = true;
  GcRef<ScriptObject> made;
  // When construction fails or throws, nothing is dispatched and notPrevented stays true.
  if (vm->ConstructInstance(&made, eventClass, 3, args) && !vm->IsExceptionPending()) {
    CountedValue textValue;
    textValue.AssignString(textString);
    made->SetProperty(Multiname(vm->GetPublicNamespace(), vm->InternConst("text")), textValue);
    notPrevented = DispatchMadeEvent(made.Get(), extended, controller);
  }
  // Reached on success and failure alike, so an exception from the constructor, the text setter or
  // a listener is reported here.
  ReportPendingException();
  return notPrevented;
}

bool TextFieldObject::Binding::DispatchTextInput(UPInt position, UPInt length, const Char32* text, UInt32 controller) {
  (void)position, (void)length;
  String utf8;
  // AppendWide gets no length, so text must end with a zero; null text gives an event with empty
  // text.
  if (text) utf8.AppendWide(text);
  return DispatchTextEvent("textInput", true, utf8.ToCStr(), utf8.GetSize(), controller, false);
}

namespace {

// The URL of the link at position, or null.
const String* LinkAt(Vyx::TextField* field, UPInt position) {
  Vyx::TextDocument* doc = field->GetDocument();
  Vyx::CharFormat* format = nullptr;
  // The result points at the format's own string, not at a copy, so it is good only as long as
  // that format is.
  if (!doc || !doc->GetFormatsAt(position, &format, nullptr) || !format || !format->HasLink()) return nullptr;
  return &format->GetUrl();
}

}  // namespace

void TextFieldObject::Binding::DispatchLinkHover(UInt32 kind, UPInt charIndex, UInt32 controller) {
  if (kind != 2 && kind != 3) return;
  const String* url = LinkAt(GetField(), charIndex);
  if (!url) return;
  DispatchTextEvent(kind == 2 ? "linkMouseOver" : "linkMouseOut", true, url->ToCStr(), url->GetSize(), controller,
                    true);
}

bool TextFieldObject::Binding::OnTextFieldEvent(const Vyx::CoreEvent& event) {
  // Named explicitly because this binding's own OnEvent only queues. It runs for every event,
  // before the link checks can return.
  InteractiveObjectBinding::OnEvent(event);
  Vyx::TextField* field = GetField();
  Vyx::TextDocument* doc = field->GetDocument();
  Vyx::TextView* view = field->GetTextView();
  // A click counts as a link click only with an empty selection, so dragging over a link to select
  // its text does not follow it.
  if (event.Id != kCoreEvent_Click || !doc || !view || !(doc->GetFlags() & Vyx::TextDocument::kFlag_HasLinks) ||
      field->GetSelectionBeginIndex() != field->GetSelectionEndIndex())
    return false;
  Vyx::MovieImpl* movie = field->GetMovieImpl();
  // A pointer index of 6 or more falls back to record 0.
  Vyx::MouseState* mouse =
      movie ? movie->GetMouseStateRecord(event.PointerIndex < 6 ? event.PointerIndex : 0) : nullptr;
  if (!mouse) return false;
  // The mouse position is brought into the field's own space, then made relative to the view
  // rectangle: local.x 30 with r.x1 2 asks the view for 28.
  const Render::PointF local = field->GetWorldMatrix().TransformByInverse(mouse->GetPosition());
  const Render::RectF& r = view->GetViewRect();
  const SInt32 index = view->GetCharIndexAtPoint(local.x - r.x1, local.y - r.y1);
  // Tested before the cast below, which would turn a negative index into a huge position.
  if (index < 0) return false;
  const String* url = LinkAt(field, UPInt(index));
  // For "event:open" (10 bytes) the listeners get the 4 bytes "open"; a bare "event:" gives them
  // an empty text.
  if (!url) return false;
  // The prefix matches without regard to ASCII case.
  if (url->GetSize() >= 6 && String::CompareNoCase(String(url->ToCStr(), 6).ToCStr(), "event:") == 0) {
    // The reference player's link events cannot be cancelled.
    DispatchTextEvent("link", false, url->ToCStr() + 6, url->GetSize() - 6, event.PointerIndex, false);
  } else if (Ptr<Vyx::UrlNavigator> navigator = Ptr<Vyx::UrlNavigator>::Adopt(Vyx::GetUrlNavigator(movie))) {
    navigator->Navigate(*url);
  }
  // True once a link was hit, even if no navigator was there to take the URL.
  return true;
}

// Enter reaches scripts as a line feed, whatever separator the text gets.
bool TextFieldObject::Binding::OnCharInput(Char32 ch, UInt32 controller) {
  // The second element is the zero that ends the text for DispatchTextInput.
  const Char32 text[2] = {ch == 13 ? Char32(10) : ch, 0};
  const SInt32 caret = GetField()->GetCaretIndex();
  return DispatchTextInput(caret < 0 ? 0 : UPInt(caret), 1, text, controller);
}

TextFieldObject* CreateTextFieldObject(Vyx::MovieImpl* movie, Vyx::EditTextCharacterDef* def,
                                       Vyx::MovieDef* resourceDef, ScriptRoot* root, Vyx::InteractiveObject* parent,
                                       UInt32 characterId) {
  TextFieldObject* field = new (movie->GetHeap()) TextFieldObject(def, resourceDef, root, parent, characterId);
  if (!field) return nullptr;
  if (!field->Init()) {
    // Gives up the reference that the caller would otherwise have received.
    field->ReleaseLocal();
    return nullptr;
  }
  return field;
}

TextFieldObject* CreateScriptTextField(ScriptRoot* root, Vyx::MovieImpl* movie, Vyx::InteractiveObject* parent) {
  Vyx::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
  Vyx::CharacterLookup lookup;
  // The type code check is what makes the static_cast to EditTextCharacterDef below valid.
  if (!root || !def || !def->LookupCharacter(Vyx::kCharacterId_EmptyEditText, &lookup) || !lookup.pDefinition ||
      lookup.pDefinition->GetResourceTypeCode() != Vyx::kResourceType_EditTextDef)
    return nullptr;
  // The movie definition that defines the character supplies its resources; the movie's own is the
  // fallback.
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
