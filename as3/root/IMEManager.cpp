/*
 * Carries input-method text to a movie's focused text field and connects the movie to a second one
 * that draws the input method's windows. HandleEvent copies an event into a pending list and puts
 * a record with its serial in the movie's input queue; when that record comes out,
 * ProcessQueuedEvent applies the events up to that serial, each ending in ShowComposition or
 * Commit. Separately, LoadIMEMovie starts a load whose callback fills mContent, which path calls
 * and the candidate list font need. Dispatching events and committing text can run script, so code
 * around those steps holds references and checks its state again.
 */
#include "as3/root/IMEManager.h"

#include "as3/root/LibraryServices.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "kernel/StringBuffer.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/display/TextField.h"
#include "movie/load/FileOpener.h"
#include "movie/load/MovieDef.h"
#include "movie/load/URLBuilder.h"
#include "text/TextEditor.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// The forwarded messages by IMEMessage: the event type and whether the
// language bar (else the status window) hears it.
struct ForwardedMessage {
  const char* Name;
  bool ToLangBar;
};
// Indexed directly by the message number, so the rows must stay in the order of IMEMessage:
// message 1 sends "SetSupportedLanguages" to the language bar, message 5 sends
// "SetConversionStatus" to the status window. A value added to the enum without a row here would
// leave a null Name.
const ForwardedMessage kForwardedMessages[Vyx::kIMEMessageCount] = {
    {"SetCurrentLanguage", false},     {"SetSupportedLanguages", true}, {"SetSupportedIMENames", true},
    {"SetCurrentInputLanguage", true}, {"SetIMEName", true},            {"SetConversionStatus", false},
    {"RemoveStatusWindow", false},     {"DisplayStatusWindow", false},
};

// A property of these names marks an object of the IME movie.
const char* const kIMEMovieMarks[] = {"IsCandidateList", "IsStatusWindow", "IsLangBar"};

const char* const kCompositionEventClass = "flash.events.IMEEvent";
const char* const kMessageEventClass = "ambrel.vyx.IMEEventEx";

bool IsTextField(const Vyx::DisplayObjectBase* object) {
  // The exact type code is compared, which is what makes the static_casts to TextField after this
  // test valid.
  return object && object->GetObjectType() == Vyx::TextField::kObjectType_TextField;
}

// A managed object of the movie (Object, Array or DisplayObject).
bool HoldsObject(const HostValue& v) {
  const UInt32 type = v.GetMaskedType();
  // The range test relies on Object, Array and DisplayObject lying next to each other in the type
  // numbering. Callers use GetData() as an object only after this test.
  return v.IsManaged() && v.GetData() && type >= HostValue::Object && type <= HostValue::DisplayObject;
}

// A host value released when it goes.
struct HeldHostValue {
  HeldHostValue() {}
  ~HeldHostValue() { HostValueArray::ReleaseEntry(&Value); }
  // A copy would share the one count, and both destructors would release it.
  HeldHostValue(const HeldHostValue&) = delete;
  HeldHostValue& operator=(const HeldHostValue&) = delete;
  HostValue Value;
};

// The exception pending in vm, if any, written out and cleared.
void ReportException(VirtualMachine* vm) {
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
}

// A bubbling event of the class named className (type; cancelable as
// given) with its member field set to value, dispatched at target in three
// phases; script errors are written out.
void DispatchEventWith(ScriptRoot* root, ScriptObject* target, const char* className, const ScriptString& type,
                       bool cancelable, const char* field, const ScriptString& value) {
  VirtualMachine* vm = root->GetVM();
  // An exception already pending belongs to earlier script. Going on would mix it with errors of
  // this dispatch, so the event is dropped.
  if (vm->IsExceptionPending()) return;
  ClassObject* eventClass = vm->GetClassByName(className, std::strlen(className), vm->GetDefaultDomain());
  if (!eventClass) {
    ReportException(vm);
    return;
  }
  // Listeners can drop the last script reference to the target while the event is still
  // travelling.
  const GcRef<ScriptObject> hold(target);
  CountedValue args[3];
  args[0].AssignString(type);
  args[1].SetBool(true);
  args[2].SetBool(cancelable);
  GcRef<ScriptObject> made;
  // A constructor may answer true and still leave an exception pending, so both are tested before
  // made is used.
  if (!vm->ConstructInstance(&made, eventClass, 3, args) || vm->IsExceptionPending()) {
    ReportException(vm);
    return;
  }
  CountedValue v;
  v.AssignString(value);
  // The text is no constructor argument here; it is set as a public property afterwards, and
  // before the dispatch so that listeners can read it.
  made->SetProperty(Multiname(vm->GetPublicNamespace(), vm->InternConst(field)), v);
  // The answer is not used, so preventing the default of a cancelable event changes nothing here.
  root->GetLibrary()->DispatchEvent(target, made.Get());
  ReportException(vm);
}

// The string is built from a zero-terminated buffer, so a zero inside text would cut it short.
// KeepEvent filters zeros out before text gets this far.
ScriptString TextOf(ScriptStringManager* strings, const Char32* text, UPInt length) {
  StringBuffer utf8;
  utf8.AppendWide(text, SPInt(length));
  return ScriptString(strings, utf8.ToCStr());
}

}  // namespace

// IMEManager - Life

IMEManager::IMEManager() : mContent(HostValue::MakeNull()) {}

// The two weak proxies are raw pointers with a count of their own, so storing null is what gives
// them back.
IMEManager::~IMEManager() {
  ReleaseContent(true);
  Vyx::MouseState::Store(&mpLangBar, nullptr);
  Vyx::MouseState::Store(&mpStatusWindow, nullptr);
}

ScriptRoot* IMEManager::GetRoot() const { return GetMovie() ? GetAS3ScriptRoot(GetMovie()) : nullptr; }

void IMEManager::SetMovie(Vyx::MovieImpl* movie) {
  // The clean-up runs before the base class takes the new movie, while the active field and
  // GetMovie() still agree. Setting the same movie again keeps its composition and content and
  // only works out the enabled state anew.
  if (movie != GetMovie()) {
    ClearActiveField();
    ReleaseContent(false);
  }
  IMEManagerBase::SetMovie(movie);
  if (movie) EnableIME(FindComposingField(movie, 0) != nullptr);
}

void IMEManager::Detach() {
  // The field and the content belong to the movie. The events it queued
  // still come out of its queue.
  ClearActiveField();
  // The content turns Undefined, not Null, so a load that finishes after this is refused by
  // OnIMEMovieLoaded.
  ReleaseContent(true);
  IMEManagerBase::Detach();
}

void IMEManager::OnMovieGone(Vyx::MovieImpl* movie) {
  // Only the movie whose queue holds the records matters here. After a Detach this can differ from
  // GetMovie(), since the pending events outlive the attachment.
  if (movie == mpQueueMovie) {
    mPending.Clear();
    mPendingText.Clear();
    mpQueueMovie = nullptr;
  }
  IMEManagerBase::OnMovieGone(movie);
}

// The two empty states differ in effect: Null lets OnIMEMovieLoaded store a content, while
// Undefined makes it turn the load away.
void IMEManager::ReleaseContent(bool toUndefined) {
  HostValueArray::ReleaseEntry(&mContent);
  mContent = toUndefined ? HostValue() : HostValue::MakeNull();
}

// IMEManager - Compositions and commits

Vyx::TextField* IMEManager::FindComposingField(Vyx::MovieImpl* movie, UInt32 controller) const {
  Vyx::InteractiveObject* focus = movie ? movie->GetFocusedObject(controller) : nullptr;
  if (!IsTextField(focus)) return nullptr;
  Vyx::TextField* field = static_cast<Vyx::TextField*>(focus);
  // A text field that does not take composed input counts as no field at all, so events for it are
  // not queued and the input method stays off.
  return field->AcceptsIMEInput() ? field : nullptr;
}

bool IMEManager::IsComposingTextField() { return FindComposingField(GetMovie(), 0) != nullptr; }

UInt32 IMEManager::HandleEvent(Vyx::MovieImpl* movie, const Vyx::MovieEvent& event) {
  if (event.Type != Vyx::MovieEvent::kIME || !movie || movie != GetMovie()) return Vyx::kHandle_NotTaken;
  const Vyx::IMEEvent& e = static_cast<const Vyx::IMEEvent&>(event);
  if (e.IMEKind != Vyx::IMEEvent::kComposition && e.IMEKind != Vyx::IMEEvent::kCommit) return Vyx::kHandle_NotTaken;
  // The focus is tested for the keyboard that sent the event, and again when the event is applied,
  // because keys queued ahead of it may move the focus.
  if (!IsEnabled() || !FindComposingField(movie, e.KeyboardIndex)) return Vyx::kHandle_NotTaken;
  // Events of another movie's queue that never came out go.
  if (movie != mpQueueMovie) {
    mPending.Clear();
    mPendingText.Clear();
    mpQueueMovie = movie;
  }
  const UInt32 serial = mNextSerial++;
  // The event is kept before its record is queued, so a record is not added for text that could
  // not be stored. A failure leaves a gap in the serials, which does no harm as they are compared
  // by order only.
  if (!KeepEvent(e, serial)) return Vyx::kHandle_NotTaken;
  movie->GetInputQueue()->AddIMEEvent(serial, e.KeyboardIndex);
  return Vyx::kHandle_Queued;
}

bool IMEManager::KeepEvent(const Vyx::IMEEvent& event, UInt32 serial) {
  // Dropping the oldest keeps the list bounded when records are lost from a full queue and nothing
  // comes to collect their events.
  if (mPending.GetSize() >= kMaxPending) DropOldestEvent();
  const UPInt length = event.Length < Vyx::IMETextComposition::kMaxLength ? event.Length
                                                                            : Vyx::IMETextComposition::kMaxLength;
  PendingEvent kept;
  kept.Serial = serial;
  // The text starts where the shared buffer ends now. With texts of 2 and 3 characters already
  // kept, the new one gets offset 5.
  kept.Offset = UInt32(mPendingText.GetSize());
  kept.Length = 0;
  kept.CaretOffset = event.CaretOffset;
  kept.Kind = event.IMEKind;
  kept.KeyboardIndex = event.KeyboardIndex;
  for (UPInt i = 0; i < length; ++i) {
    // A zero would end the text early; the rest cannot be typed.
    const Char32 c = event.pText[i];
    if (c == 0 || c > 0x10FFFF) continue;
    if (!mPendingText.PushBack(c)) {
      // The characters already added are cut off again. Left behind, they would break the rule
      // that the texts lie without gaps, and later events would read the wrong ones.
      mPendingText.Resize(kept.Offset);
      return false;
    }
    ++kept.Length;
  }
  if (!mPending.PushBack(kept)) {
    mPendingText.Resize(kept.Offset);
    return false;
  }
  return true;
}

void IMEManager::DropOldestEvent() {
  // The length is read first because RemoveAt moves the next event into slot 0. For lengths 2 and
  // 3 at offsets 0 and 2, two characters go and the second event's offset becomes 0.
  const UInt32 length = mPending[0].Length;
  mPending.RemoveAt(0);
  mPendingText.RemoveMultipleAt(0, length);
  for (UPInt i = 0; i < mPending.GetSize(); ++i) mPending[i].Offset -= length;
  // The texts lie one after the other, in the events' order.
  AMB_ASSERT(mPending.IsEmpty() || mPending[0].Offset == 0);
}

void IMEManager::ProcessQueuedEvent(Vyx::MovieImpl* movie, const Vyx::InputEventRecord& record) {
  if (!movie || movie != mpQueueMovie || record.Kind != Vyx::InputEventRecord::kKind_IME) return;
  // Script run by an event may release the last other reference to this manager while the loop
  // still uses its members.
  const Ptr<IMEManager> hold(this);
  // Events whose records the full queue dropped go with the next record.
  while (!mPending.IsEmpty() && SInt32(mPending[0].Serial - record.IME.Serial) <= 0) {
    const PendingEvent event = mPending[0];
    WideStringBuffer text;
    // The oldest text starts at index 0 and is copied before DropOldestEvent shifts the buffer. If
    // the copy fails, the event stays first and is tried again with the next record.
    if (!text.AssignWide(event.Length ? &mPendingText[0] : nullptr, SPInt(event.Length))) return;
    // The event leaves the list before it is applied, so script that brings in new events or
    // another record finds the list consistent and cannot apply this one twice.
    DropOldestEvent();
    ApplyEvent(movie, event, text.ToWStr());
    // Applying the event may have ended the movie or moved the manager to another queue; the
    // events pending now are then not this movie's.
    if (movie != mpQueueMovie) return;
  }
}

void IMEManager::ApplyEvent(Vyx::MovieImpl* movie, const PendingEvent& event, const Char32* text) {
  Vyx::TextField* field = FindComposingField(movie, event.KeyboardIndex);
  // The focus moved on since: the composition shown there ends.
  if (GetActiveField() && GetActiveField() != field) ClearActiveField();
  // Typed text counts once the movie lost its focus too; what was being
  // composed then is gone.
  const bool attached = movie == GetMovie();
  if (!field || (!attached && event.Kind == Vyx::IMEEvent::kComposition)) return;
  // A listener of the composition event may remove the field from the stage, and Commit still uses
  // it afterwards.
  const Ptr<Vyx::TextField> hold(field);
  if (event.Kind == Vyx::IMEEvent::kComposition)
    ShowComposition(field, text, event.Length, event.CaretOffset);
  else
    Commit(field, text, event.Length);
}

void IMEManager::ShowComposition(Vyx::TextField* field, const Char32* text, UPInt length, SInt32 caretOffset) {
  Vyx::TextEditor* editor = field->GetEditor();
  Vyx::TextDocument* document = field->GetDocument();
  // An empty composition means the user deleted the composed text, so the one shown is taken away.
  if (!length || !editor || !document) {
    HideComposition();
    return;
  }
  if (!mpComposition) {
    // One composition object is made on first use and reused, so it still holds its last text
    // after being hidden.
    mpComposition = Ptr<Vyx::IMETextComposition>::Adopt(new Vyx::IMETextComposition(Memory::GetGlobalHeap()));
    if (!mpComposition) return;
  }
  const UPInt end = document->GetLength();
  const UPInt caret = editor->GetCursorPos();
  // The insert position is held to the document's end: a caret of 7 in a text of length 5 gives 5.
  // When Set fails, nothing further is shown or moved.
  if (!mpComposition->Set(caret < end ? caret : end, text, length, caretOffset)) return;
  SetActiveField(field);
  field->ShowIMEComposition(mpComposition.Get());
  UpdateCompositionRect(field);
}

void IMEManager::HideComposition() {
  // Only this manager sets the active field, and only to text fields.
  if (LocalRefCountBase* active = GetActiveField()) static_cast<Vyx::TextField*>(active)->ShowIMEComposition(nullptr);
  // The field is forgotten only after the composition was taken off it, since the active field is
  // the only way to find where it is shown.
  SetActiveField(nullptr);
}

void IMEManager::Commit(Vyx::TextField* field, const Char32* text, UPInt length) {
  // The composition goes first, so listeners and the typed text do not meet it in the field. A
  // commit without text stops after this step, with no event and no typing.
  HideComposition();
  if (!length) return;
  DispatchCompositionEvent(field, text, length);
  // A listener may have taken the field away or made it read-only.
  if (field->GetMovieImpl() != mpQueueMovie) return;
  field->CommitIMEText(text, length);
  UpdateCompositionRect(field);
}

void IMEManager::DispatchCompositionEvent(Vyx::TextField* field, const Char32* text, UPInt length) {
  ScriptRoot* root = GetAS3ScriptRoot(field->GetMovieImpl());
  ScriptObject* target = GetBoundScriptObject(field);
  // A field without a script object or a dispatcher has nobody to tell; Commit still types the
  // text.
  if (!root || !root->GetVM() || !target || !root->GetLibrary()->IsEventDispatcher(target)) return;
  DispatchEventWith(root, target, kCompositionEventClass, root->GetVM()->InternConst("imeComposition"), false,
                    "text", TextOf(root->GetStringManager(), text, length));
}

void IMEManager::UpdateCompositionRect(Vyx::TextField* field) {
  Vyx::IMEHost* host = GetIMEHost();
  Vyx::MovieImpl* movie = field->GetMovieImpl();
  Render::RectF caret;
  if (!host || !movie || !field->GetIMECaretBounds(&caret)) return;
  // Stage twips to window pixels, as the viewport shows them.
  const Render::Matrix2D& m = movie->GetViewportMatrix();
  const Render::PointF a = m.Transform(Render::PointF(caret.x1, caret.y1));
  const Render::PointF b = m.Transform(Render::PointF(caret.x2, caret.y2));
  // The corners are sorted because a viewport that mirrors an axis swaps them: x values 90 and 88
  // become left 88 and right 90.
  const float rect[4] = {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
  host->SetCompositionRect(rect);
}

void IMEManager::FinalizeComposition() {
  // Only a composition shown asks the platform to end one.
  if (!GetActiveField()) return;
  // HideComposition alone serves commits and empty compositions, which came from the platform.
  // Here the movie ends the composition, so the host must be reset to drop its half as well.
  HideComposition();
  if (Vyx::IMEHost* host = GetIMEHost()) host->Reset();
}

void IMEManager::OnEnableChanged(bool enabled) {
  if (Vyx::IMEHost* host = GetIMEHost()) host->Switch(enabled);
}

void IMEManager::OnFocusChanged(Vyx::MovieImpl* movie, Vyx::InteractiveObject* old, Vyx::InteractiveObject* focus,
                                UInt32 controller) {
  (void)controller;
  if (!movie || movie != GetMovie()) return;
  // The old field's composition ends before the input method is switched for the new focus. Focus
  // on anything but a text field passes false and turns it off.
  if (IsTextField(old)) ClearActiveField();
  Vyx::TextField* field = IsTextField(focus) ? static_cast<Vyx::TextField*>(focus) : nullptr;
  EnableIME(field && field->AcceptsIMEInput());
  if (field) UpdateCandidateListFont();
}

void IMEManager::GetCompositionString(String* out) {
  out->Clear();
  // The active field tells whether a composition is shown; the text in mpComposition alone would
  // not, as it stays there after hiding.
  if (!GetActiveField() || !mpComposition || !mpComposition->GetLength()) return;
  StringBuffer utf8;
  utf8.AppendWide(mpComposition->GetText(), SPInt(mpComposition->GetLength()));
  *out = utf8.ToCStr();
}

// IMEManager - The IME movie

void IMEManager::SetLangBarObject(Vyx::DisplayObjectBase* object) { Vyx::MouseState::Store(&mpLangBar, object); }

void IMEManager::SetStatusWindowObject(Vyx::DisplayObjectBase* object) { Vyx::MouseState::Store(&mpStatusWindow, object); }

bool IMEManager::LoadIMEMovie() {
  if (mLoadState != kLoad_None) return true;
  Vyx::MovieImpl* movie = GetMovie();
  ScriptRoot* root = GetRoot();
  // The virtual machine is created here if needed, because the Loader is a script object and
  // cannot be made without one.
  VirtualMachine* vm = root && root->CreateVM() ? root->GetVM() : nullptr;
  Vyx::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
  if (!vm || !def || mMovieName.IsEmpty()) return false;
  Vyx::IMEHost* host = GetIMEHost();
  if (host && host->ChecksFiles()) {
    // The name resolves as the Loader will resolve it: under the folder of
    // the movie's own file, by the URL builder's rule for movie names.
    Vyx::StateRegistry* states = host->GetStates();
    const Ptr<Vyx::State> opener = Ptr<Vyx::State>::Adopt(states ? states->GetState(Vyx::kStateId_FileOpener) : nullptr);
    const Ptr<Vyx::State> builder = Ptr<Vyx::State>::Adopt(states ? states->GetState(Vyx::kStateId_URLBuilder) : nullptr);
    String directory(def->GetFileURL() ? def->GetFileURL() : "");
    String path;
    MessageLog* log = movie->GetLog();
    bool found = Vyx::URLBuilder::ExtractDirectory(&directory);
    if (found) {
      const Vyx::URLInfo resolved(Vyx::URLInfo::kUse_Movie, mMovieName, directory);
      found = builder ? static_cast<Vyx::URLBuilder*>(builder.Get())->BuildURL(&path, resolved, log)
                      : Vyx::URLBuilder::BuildURLDefault(&path, resolved, log);
    }
    Vyx::FileOpener fallback;
    // The host's registered opener is preferred, so the check looks where that opener looks; the
    // local one serves hosts that registered none.
    Vyx::FileOpener* files = opener ? static_cast<Vyx::FileOpener*>(opener.Get()) : &fallback;
    if (!found || files->GetFileModifyTime(path.ToCStr()) == -1) {
      LogMessageTo(log, kMsg_Warning, "IME movie '%s' not found\n", mMovieName.ToCStr());
      return false;
    }
  }
  mLoadState = kLoad_Loading;
  CountedValue loader;
  if (!vm->ConstructByClassName("flash.display.Loader", vm->GetDefaultDomain(), &loader, 0, nullptr, true) ||
      !loader.GetObject()) {
    ReportException(vm);
    return false;
  }
  ScriptObject* loaderObject = static_cast<ScriptObject*>(loader.GetObject());
  // The callback counts both the Loader and this manager, which keeps them alive until the load
  // reports back.
  const Ptr<IMELoadCallback> callback = Ptr<IMELoadCallback>::Adopt(new IMELoadCallback(root, loaderObject, this));
  return callback && root->GetLibrary()->StartLoad(loaderObject, mMovieName.ToCStr(), callback.Get());
}

void IMEManager::OnIMEMovieLoaded(ScriptRoot* root, ScriptObject* loader) {
  // A result for a movie no longer attached is ignored, and so is one that arrives when a content
  // is already held or after Detach.
  if (!root || root != GetRoot() || !loader || !mContent.IsNull()) return;
  HostObjectInterface* objects = root->GetHostInterface();
  CountedValue loaderValue;
  loaderValue.AssignObject(loader);
  HeldHostValue loaderHost, content;
  root->ToHostValue(loaderValue, &loaderHost.Value);
  // The LoaderInfo hands out the content from "init" on, a frame later;
  // the Loader holds it from the end of the load.
  if (!HoldsObject(loaderHost.Value) || !objects->GetMember(loaderHost.Value.GetData(), "content", &content.Value) ||
      !HoldsObject(content.Value))
    return;
  // The content's count moves to the manager.
  HostValueArray::ReleaseEntry(&mContent);
  mContent = content.Value;
  // Without this reset the HeldHostValue would release the count that mContent now owns.
  content.Value = HostValue();
  if (mpIMEMessageHandler) {
    HeldHostValue function;
    // The function is set before "Init" is called below, so the movie can already send messages
    // from its Init.
    if (root->CreateFunction(&function.Value, mpIMEMessageHandler.Get(), nullptr))
      objects->SetMember(mContent.GetData(), "SendIMEMessage", function.Value);
  }
  mLoadState = kLoad_Loaded;
  // The IME movie draws over everything else.
  CountedValue stageValue;
  stageValue.AssignObject(GetBoundScriptObject(root->GetStage()));
  HeldHostValue stage;
  root->ToHostValue(stageValue, &stage.Value);
  // The Loader joins the stage before "Init" too, so code run there finds its display objects on
  // the stage.
  if (HoldsObject(stage.Value)) objects->Invoke(stage.Value.GetData(), nullptr, "addChild", &loaderHost.Value, 1);
  // Calls for the font made before this point did nothing, as there was no content, so the focused
  // field gets its font now.
  UpdateCandidateListFont();
  if (HoldsObject(mContent)) objects->Invoke(mContent.GetData(), nullptr, "Init", nullptr, 0);
}

// The path is a chain of members from the content, with the method last: "a.b.f" fetches a, then b
// from it, and invokes f on b. A path without a dot is invoked on the content itself. A step that
// is missing or not an object stops the walk before anything is called.
bool IMEManager::InvokeInIMEMovie(const char* path, HostValue* result, const HostValue* args, UInt32 count) {
  ScriptRoot* root = GetRoot();
  if (!root || !path || !HoldsObject(mContent)) return false;
  HostObjectInterface* objects = root->GetHostInterface();
  // The walk holds each object it reaches; the path is cut in a copy.
  HostValueArray held;
  if (!held.PushBack(mContent)) return false;
  String scratch(path);
  char* token = const_cast<char*>(scratch.ToCStr());
  for (;;) {
    char* dot = std::strchr(token, '.');
    if (!dot) break;
    *dot = 0;
    HeldHostValue next;
    if (!objects->GetMember(held[held.GetSize() - 1].GetData(), token, &next.Value) || !HoldsObject(next.Value) ||
        !held.PushBack(next.Value))
      return false;
    token = dot + 1;
  }
  objects->Invoke(held[held.GetSize() - 1].GetData(), result, token, args, count);
  return false;
}

void IMEManager::ForwardMessage(UInt32 message, const char* text) {
  ScriptRoot* root = GetRoot();
  // The bound check comes before the table is indexed, since the number arrives from outside this
  // class.
  if (message >= Vyx::kIMEMessageCount || !root || !root->GetVM()) return;
  const ForwardedMessage& forwarded = kForwardedMessages[message];
  // Resolve goes through the weak proxy, so a window that has gone simply ends the forwarding.
  Vyx::DisplayObjectBase* target = Vyx::MouseState::Resolve(forwarded.ToLangBar ? &mpLangBar : &mpStatusWindow);
  ScriptObject* object = target ? GetBoundScriptObject(target) : nullptr;
  if (!object) return;
  const ScriptString type(root->GetStringManager(), forwarded.Name);
  // No event is made for a target that does not listen for it.
  if (!root->GetLibrary()->HasListenersForPhase(object, type, false)) return;
  DispatchEventWith(root, object, kMessageEventClass, type, true, "message",
                    ScriptString(root->GetStringManager(), text ? text : ""));
}

void IMEManager::InstallLangBarCallback(Vyx::DisplayObjectBase* langBar) {
  ScriptRoot* root = GetRoot();
  ScriptObject* object = langBar ? GetBoundScriptObject(langBar) : nullptr;
  if (!root || !object || !mpLangBarMessageHandler) return;
  HeldHostValue function;
  if (!root->CreateFunction(&function.Value, mpLangBarMessageHandler.Get(), nullptr)) return;
  VirtualMachine* vm = root->GetVM();
  CountedValue value;
  root->FromHostValue(function.Value, &value);
  // Setting the property can run a script setter, which might drop the object.
  const GcRef<ScriptObject> hold(object);
  object->SetProperty(Multiname(vm->GetPublicNamespace(), vm->InternConst("SendLangBarMessage")), value);
  if (vm->IsExceptionPending()) {
    // The error is copied out before ClearException, so it can still be written after the pending
    // state is gone.
    const CountedValue error(vm->GetPendingException());
    vm->ClearException();
    vm->OutputUnhandledException(error);
  }
}

// Decides what gets the focus: answering current refuses the change, answering next lets it
// through. For a controller that needs no input method, next passes untouched.
Vyx::InteractiveObject* IMEManager::FilterFocus(UInt32 controller, Vyx::InteractiveObject* current,
                                                Vyx::InteractiveObject* next, Vyx::DisplayObjectBase* underPointer) {
  Vyx::IMEHost* host = GetIMEHost();
  ScriptRoot* root = GetRoot();
  if (!host || !host->NeedsIME(controller)) return next;
  VirtualMachine* vm = root ? root->GetVM() : nullptr;
  // The marks may sit on an ancestor of what was hit, such as a window around a button, so the
  // whole parent chain is searched.
  for (Vyx::DisplayObjectBase* o = underPointer; o && vm; o = o->GetParent()) {
    ScriptObject* object = GetBoundScriptObject(o);
    if (!object) continue;
    for (const char* mark : kIMEMovieMarks) {
      CountedValue v;
      // Only the presence of the property counts; its value in v is not read, so a mark set to
      // false still works as one.
      const bool found = object->GetProperty(Multiname(vm->GetPublicNamespace(), vm->InternConst(mark)), &v);
      // An error raised by the lookup is cleared quietly, or it would block the next lookup and
      // surface in unrelated script.
      if (vm->IsExceptionPending()) vm->ClearException();
      // The IME movie's own user interface never takes the focus.
      if (found) return current;
    }
  }
  Vyx::TextField* field = IsTextField(next) ? static_cast<Vyx::TextField*>(next) : nullptr;
  if (field) GiveCandidateListFont(field);
  // The composition of the field being left is reset before the switch sets the state for the next
  // one.
  if (IsTextField(current)) host->Reset();
  host->Switch(field && field->AcceptsIMEInput());
  return next;
}

void IMEManager::UpdateCandidateListFont() {
  if (!GetMovie()) return;
  // The cast holds because only text fields are made active. Without a composition shown, the
  // focused text field of controller 0 is used instead.
  Vyx::TextField* field = static_cast<Vyx::TextField*>(GetActiveField());
  if (!field) {
    Vyx::InteractiveObject* focus = GetMovie()->GetFocusedObject(0);
    field = IsTextField(focus) ? static_cast<Vyx::TextField*>(focus) : nullptr;
  }
  if (field) GiveCandidateListFont(field);
}

void IMEManager::GiveCandidateListFont(Vyx::TextField* field) {
  ScriptRoot* root = GetRoot();
  if (!root || !HoldsObject(mContent)) return;
  CountedValue content;
  root->FromHostValue(mContent, &content);
  // Only a display object of the IME movie shows a candidate list.
  ScriptObject* instance = root->GetLibrary()->AsDisplayInstance(content);
  Vyx::DisplayObjectBase* shown = instance ? root->GetLibrary()->PeekDisplayObject(instance) : nullptr;
  // The font source must be a sprite; for other content the field's candidate list is left as it
  // was.
  if (shown && shown->IsSprite()) field->GetIMECandidateListFont(shown->AsSprite());
}

// IMELoadCallback

void IMELoadCallback::OnLoadCompleted() {
  // The stored root goes along so that the manager can compare it with its present one and ignore
  // a load begun for an earlier movie.
  if (mpManager) mpManager->OnIMEMovieLoaded(mpRoot, mLoader.Get());
}

}  // namespace AS3
}  // namespace Ambrel
